// The process around a door's run, shared by the game's main and the kit's RunDoor.
#pragma once

#include <functional>
#include <string>

// Standard input and output are a terminal that TERM names (not "dumb").
bool UsableTerminal();
// The sysop's console is drawn when standard output is a terminal that is not the
// caller's line.
bool SysopTerminal();

// Runs `run` as the door's run for the command tail `tail`: the signal handlers, the
// sysop's console, the run frame around it, and everything given back after it. The
// result is the exit status.
int RunDoorProcess(const std::string& tail, const std::function<void()>& run);

// The refusal of a LOCAL start without the sysop's terminal ("" when it may start),
// for the program `name`.
std::string LocalStartRefusal(const std::string& tail, const std::string& name);
