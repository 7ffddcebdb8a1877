// The sysop's commands run in the door directory: `tumbler scores`, `compact`, `reset`.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct SysopCommand {
  const char* name;
  // The exit code, with what goes to standard output and standard error.
  int (*run)(const std::vector<std::string>& args, std::string& out, std::string& err);
  // The same with standard output written as it is made (nullptr: only `run`).
  int (*stream)(const std::vector<std::string>& args, const std::function<void(std::string_view)>& out,
                std::string& err) = nullptr;
};

// The command `word` names, or nullptr.
const SysopCommand* FindSysopCommand(const std::string& word);
