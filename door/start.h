#pragma once
#include <cstdint>
#include <string>

void StartDoor();
// Reads the settings file for the run (settings/settings.h); what is wrong with it is
// reported as the door reports failures (console, LINTEL.ERR, standard error), naming
// the file and the line: false then.
bool LoadSettings();
// What StartDoor reads before it opens the caller's line: the command tail, the
// configuration file and the drop file, into the caller record (settings loaded).
// Ends the run as StartDoor would on a failure.
void ReadStartFiles();
void DosVersion(int16_t& major, int16_t& minor);

// The command tail as the program received it (arguments joined by blanks).
void SetCommandTail(const std::string& tail);
// Whether LOCAL stands as a word of its own (any case) in the command tail: a path
// such as /usr/local/door.cfg is no local start.
bool LocalWordIn(const std::string& tail);
void ResetStartState();
