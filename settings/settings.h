// The sysop's settings: tumbler.conf in the door directory (optional), `key = value`
// lines, each key overridden by its environment variable where it has one. The keys,
// their kinds and defaults are one table in settings.cpp.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/failures.h"

// Reads the settings file for the run (found without regard to case in the current
// directory). A missing file is no failure: every key takes its default. False when
// SettingsProblems() has something from the file: an unknown key, a bad value or an
// unreadable file. (LoadSettings, in the door, reports that too.)
bool ReadSettings();

// What ReadSettings found wrong with the file, as the failure it is reported as,
// naming the file and the line.
Failure SettingsFailure();

// The value in force: the environment's, else the file's, else the default. A key
// that is not in the table is a programming fault: it throws std::logic_error.
std::string SettingText(std::string_view key);
long SettingNumber(std::string_view key);
// Every line of a repeatable key, in order (the environment's value alone when set).
std::vector<std::string> SettingList(std::string_view key);
// Whether the file or the environment gives the key.
bool SettingGiven(std::string_view key);
// Where the value in force comes from: "default", "environment TUMBLER_CHARSET",
// "/door/dir/tumbler.conf line 3".
std::string SettingOrigin(std::string_view key);

// What is wrong with the file and the environment, one line each, naming the file and
// the line (or the variable). A bad environment value is no failure: the key keeps its
// default, as the door always did with those variables, but it is listed here.
std::vector<std::string> SettingsProblems();

// Whether the file is there but could not be read (SettingsProblems() says why).
bool SettingsFileUnreadable();

// The settings file read, as a full path; empty when there is none.
std::string SettingsFilePath();

// Every key of the table, in its order (for --check).
std::vector<std::string> SettingKeys();

// Forgets what was read (tests).
void ResetSettings();
