#include "platform/detached.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

extern char** environ;

namespace platform {

namespace {

DetachedStarter starter;

// Between fork and exec only async-signal-safe calls: everything is made beforehand.
void LeaveTheDoor(int devNull) {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // The door ignores SIGPIPE; an ignored signal would stay ignored across exec.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig : {SIGPIPE, SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGCHLD}) sigaction(sig, &dfl, nullptr);
  for (int fd = 0; fd <= 2; ++fd)
    if (dup2(devNull, fd) < 0) _exit(127);
  // Where the door had no standard descriptor, /dev/null took its number: keep it.
  if (devNull <= 2) fcntl(devNull, F_SETFD, 0);
  syscall(SYS_close_range, 3u, ~0u, 0u);
}

[[noreturn]] void BecomeTheCommand(char* const argv[], char* const envp[], int devNull) {
  LeaveTheDoor(devNull);
  execve("/bin/sh", argv, envp);
  _exit(127);
}

// The door is one thread, so its copy may go on as the door's code would: it waits
// for the command and tells how a failure ended. Never the door's exit handlers.
[[noreturn]] void WatchTheCommand(char* const argv[], char* const envp[], int devNull, const DetachedFailed& failed) {
  LeaveTheDoor(devNull);
  const pid_t command = fork();
  if (command == 0) {
    execve("/bin/sh", argv, envp);
    _exit(127);
  }
  if (command < 0) {
    failed(std::string("cannot start it: ") + std::strerror(errno));
    _exit(1);
  }
  int status = 0;
  while (waitpid(command, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
    failed("exit status " + std::to_string(WEXITSTATUS(status)));
  else if (WIFSIGNALED(status))
    failed("killed by signal " + std::to_string(WTERMSIG(status)));
  _exit(0);
}

}  // namespace

void SetDetachedStarter(DetachedStarter s) { starter = std::move(s); }

bool StartDetached(const std::string& command, const EnvironmentAdditions& add, std::string& error,
                   const DetachedFailed& failed) {
  if (starter) return starter(command, add, error);

  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : add)
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : add) env.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string sh = "/bin/sh", dashC = "-c", text = command;
  char* const argv[] = {sh.data(), dashC.data(), text.data(), nullptr};

  const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull < 0) {
    error = std::string("cannot open /dev/null: ") + std::strerror(errno);
    return false;
  }
  // Twice: the middle process ends at once and is reaped here, so the command is
  // nobody's child and never lingers as a zombie of the door.
  const pid_t middle = fork();
  if (middle < 0) {
    error = std::string("cannot start it: ") + std::strerror(errno);
    close(devNull);
    return false;
  }
  if (middle == 0) {
    setsid();
    const pid_t command_pid = fork();
    if (command_pid == 0) {
      if (failed) WatchTheCommand(argv, envp.data(), devNull, failed);
      BecomeTheCommand(argv, envp.data(), devNull);
    }
    _exit(command_pid < 0 ? 1 : 0);
  }
  close(devNull);
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    error = "cannot start it: fork failed";
    return false;
  }
  return true;
}

}  // namespace platform
