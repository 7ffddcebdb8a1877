// tumbler --check: what a start with this command line would make of the settings,
// the configuration and the drop file, and what would go wrong, without opening the
// caller's line or writing anything.
#pragma once

#include <string>

// `tail` is the command line after --check, as the board would pass it to the door.
// The report goes to `out`; 0 when the start would work, 1 when there are problems.
int RunCheck(const std::string& tail, std::string& out);
