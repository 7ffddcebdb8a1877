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
// With `failed`, a process of the door's own waits for the command (holding nothing of
// the door's but its directory) and calls it with how the command ended, "exit status
// N" or "killed by signal N", when that is not exit status 0.
using DetachedFailed = std::function<void(const std::string& how)>;
bool StartDetached(const std::string& command, const EnvironmentAdditions& add, std::string& error,
                   const DetachedFailed& failed = {});

// Tests take the start instead; an empty function puts the real one back.
using DetachedStarter =
    std::function<bool(const std::string& command, const EnvironmentAdditions& add, std::string& error)>;
void SetDetachedStarter(DetachedStarter starter);

}  // namespace platform
