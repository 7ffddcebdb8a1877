// Score upkeep for the sysop: `tumbler compact` and `tumbler reset`, safe while nodes
// play (both work under the log's lock; a game that ends meanwhile is kept).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The log with only each player's last record, in log order, and the first record of
// the best total (the board screen's "Best player"), as CR LF lines. The scoreboard,
// every player's running total and the best total and its holder stay as they were;
// records the reader passes over go.
std::string CompactLog(std::string_view log);

// The commands' exit code, with what goes to standard output and standard error.
int RunCompactCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
int RunResetCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
