// The sysop's commands run in the door directory: `tumbler scores`, `compact`, `reset`.
#pragma once

#include <string>
#include <vector>

struct SysopCommand {
  const char* name;
  // The exit code, with what goes to standard output and standard error.
  int (*run)(const std::vector<std::string>& args, std::string& out, std::string& err);
};

// The command `word` names, or nullptr.
const SysopCommand* FindSysopCommand(const std::string& word);
