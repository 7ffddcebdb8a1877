// Starting a program that lives on by itself: the sysop's end-of-game command.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

using EnvironmentAdditions = std::vector<std::pair<std::string, std::string>>;

// Runs `/bin/sh -c command` in a session of its own, with the door's environment and
// `add` on top, standard input, output and error on /dev/null and no other descriptor
// of the door (the caller's line stays the door's). Returns at once: the program is
// not waited for and leaves no zombie. False with `error` set when it cannot start.
bool StartDetached(const std::string& command, const EnvironmentAdditions& add, std::string& error);

// Tests take the start instead; an empty function puts the real one back.
using DetachedStarter =
    std::function<bool(const std::string& command, const EnvironmentAdditions& add, std::string& error)>;
void SetDetachedStarter(DetachedStarter starter);

}  // namespace platform
