// A call on its node: the call directory, the door started directly or in a tmux
// session for the sysop to watch, its error output into the log.
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/server_files.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "server/boards.h"
#include "server/names.h"
#include "server/pool.h"
#include "server/rlogin.h"
#include "server/serve_front.h"
#include "server/ssh_front.h"
#include "server/telnet_front.h"
#include "settings/settings.h"

namespace serving {

namespace {

std::string TempParent() {
  const char* t = std::getenv("TMPDIR");
  std::string p = t != nullptr && *t == '/' ? t : "/tmp";
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// Why the call directories cannot be made under `parent` ("" when they can). The door
// takes its command line up to the first blank as its configuration path. A parent
// that another user owns, or that others may write without the sticky bit, lets them
// remove or replace the call's files under the door.
std::string TempParentFault(const std::string& parent) {
  for (char c : parent)
    if (static_cast<uint8_t>(c) <= ' ' || c == 127)
      return "TMPDIR \"" + parent + "\" holds a blank or a control character, where the door's command line " +
             "would end: no call is taken";
  const platform::PathFacts facts = platform::LookAt(parent);
  if (!facts.found || !facts.directory) return "TMPDIR " + parent + " is no directory: no call is taken";
  const unsigned me = platform::EffectiveUser();
  if (facts.owner != me && facts.owner != 0)
    return "TMPDIR " + parent + " belongs to user " + std::to_string(facts.owner) + ", neither the door server's (" +
           std::to_string(me) + ") nor root: no call is taken";
  if ((facts.mode & 022) != 0 && (facts.mode & 01000) == 0) {
    char mode[16];
    std::snprintf(mode, sizeof mode, "%04o", facts.mode & 07777u);
    return "TMPDIR " + parent + " may be written by others and has no sticky bit (mode " + mode + "): no call is taken";
  }
  return {};
}

std::string FindProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t at = 0;
  while (at <= dirs.size()) {
    size_t colon = dirs.find(':', at);
    if (colon == std::string::npos) colon = dirs.size();
    std::string candidate = dirs.substr(at, colon - at) + "/" + name;
    if (candidate[0] == '/' && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return {};
}

// Reads the door's error output into the system log until the door has ended. Its
// exit code (128 + the signal that killed it); -1 when it is not ours to reap.
int WatchDoor(const Front& f, pid_t pid, bool ourChild, int endFd, int errors) {
  std::string pending;
  int64_t killAt = -1;
  int code = -1;
  auto logLines = [&](bool all) {
    size_t nl;
    while ((nl = pending.find('\n')) != std::string::npos) {
      if (nl > 0) Log(f, LOG_WARNING, pending.substr(0, nl));
      pending.erase(0, nl + 1);
    }
    if (all && !pending.empty()) Log(f, LOG_WARNING, pending);
    if (all || pending.size() > 4096) pending.clear();
  };
  for (;;) {
    std::vector<int> fds = {endFd, f.signals};
    if (errors >= 0) fds.push_back(errors);
    int ready = platform::WaitReadable(fds, killAt);
    if (ready < 0) {
      Log(f, LOG_ERR, "the door did not end after the hang-up: killed");
      platform::SignalProgram(pid, SIGKILL);
      killAt = -1;
      if (!ourChild) break;
      continue;
    }
    if (ready == 2) {
      if (platform::ReadSome(errors, pending, 4096) <= 0) {
        close(errors);
        errors = -1;
      }
      logLines(false);
    } else if (ready == 1) {
      int sig = platform::TakeEndSignal(f.signals);
      if (sig != 0 && killAt < 0) {
        // The door takes SIGHUP as the caller gone.
        platform::SignalProgram(pid, SIGHUP);
        killAt = platform::MonotonicMs() + kDoorEndLimitMs;
      }
    } else {
      if (ourChild) code = platform::ReapProgram(pid, true);
      break;
    }
  }
  // What the door wrote just before its end.
  while (errors >= 0 && platform::WaitReadable({errors}, platform::MonotonicMs()) == 0 &&
         platform::ReadSome(errors, pending, 4096) > 0) {
  }
  logLines(true);
  if (errors >= 0) close(errors);
  return code;
}

int RunDirect(const Front& f, const std::string& program, const std::string& config, int lock, int errRead,
              int errWrite) {
  pid_t pid = platform::StartProgram({program, config}, {{kConnection, kDoorSocket}, {errWrite, 2}, {lock, kDoorLock}},
                                     kComPorts);
  close(errWrite);
  if (pid < 0) {
    close(errRead);
    Log(f, LOG_ERR, std::string("cannot start the door: ") + std::strerror(errno));
    return kNotStarted;
  }
  f.doorStarted(pid);
  int end = platform::ProcessEndFd(pid);
  int code = WatchDoor(f, pid, true, end, errRead);
  if (end >= 0) close(end);
  return code;
}

std::vector<std::string> TmuxCommand(const std::string& tmux, const Settings& s, std::vector<std::string> args) {
  if (!s.watchSocket.empty()) args.insert(args.begin(), {"-S", s.watchSocket});
  args.insert(args.begin(), tmux);
  return args;
}

// The door on the node's own tmux session: its console is drawn there for the sysop to
// attach to. tmux starts programs from its server, which inherits none of our
// descriptors: the step inside the session takes them over a socket in the call's
// directory and becomes the door.
int RunInTmux(const Front& f, const std::string& self, const std::string& program, const std::string& dir, int node,
              int lock, int errRead, int errWrite) {
  const std::string tmux = FindProgram("tmux");
  const std::string session = "tumbler-node" + std::to_string(node);
  auto fail = [&](const std::string& why) {
    Log(f, LOG_ERR, why);
    close(errRead);
    close(errWrite);
    return kNotStarted;
  };
  if (tmux.empty()) return fail("the watch is on, but there is no tmux on the PATH");
  int listener = platform::ListenLocal(dir + "/LINE");
  if (listener < 0) return fail(std::string("cannot make the socket for tmux: ") + std::strerror(errno));
  // The node is ours, so a session of its name is a killed call's.
  platform::RunCommand(TmuxCommand(tmux, f.set, {"kill-session", "-t", "=" + session}),
                       platform::MonotonicMs() + kPaneLimitMs);
  std::vector<std::string> args = {"new-session", "-d", "-s", session, "-x",
                                   "80",          "-y", "25", "-c",    platform::CurrentDirectory()};
  // A tmux server already running has its own environment: the door's settings and a
  // locale for drawing the console go with the session.
  bool locale = false;
  for (char** e = environ; *e != nullptr; ++e) {
    const bool isLocale = std::strncmp(*e, "LANG=", 5) == 0 || std::strncmp(*e, "LC_", 3) == 0;
    locale = locale || isLocale;
    if (isLocale || std::strncmp(*e, "TUMBLER_", 8) == 0 || std::strncmp(*e, "TMPDIR=", 7) == 0) {
      args.push_back("-e");
      args.push_back(*e);
    }
  }
  if (!locale) args.insert(args.end(), {"-e", "LANG=C.UTF-8"});
  // No status bar of tmux's own: the console's 25 rows are the door's, status lines and
  // all. It is off before the door starts, which waits for the descriptors below.
  args.insert(args.end(), {self, "serve", "pane", dir});
  if (!program.empty()) args.push_back(program);
  args.insert(args.end(), {";", "set-option", "-t", "=" + session + ":", "status", "off"});
  const int64_t deadline = platform::MonotonicMs() + kPaneLimitMs;
  int rc = platform::RunCommand(TmuxCommand(tmux, f.set, args), deadline);
  if (rc != 0) {
    close(listener);
    return fail("tmux did not start the session " + session + " (exit code " + std::to_string(rc) + ")");
  }
  int pane = -1;
  if (platform::WaitReadable({listener}, deadline) == 0) pane = platform::AcceptLocal(listener);
  close(listener);
  if (pane < 0) {
    platform::RunCommand(TmuxCommand(tmux, f.set, {"kill-session", "-t", "=" + session}),
                         platform::MonotonicMs() + kPaneLimitMs);
    return fail("the session " + session + " did not take the call");
  }
  const pid_t pid = platform::LocalPeerPid(pane);
  f.doorStarted(pid);
  const bool sent = platform::SendDescriptors(pane, {kConnection, errWrite, lock});
  close(errWrite);
  int code = -1;
  if (sent) {
    WatchDoor(f, pid, false, pane, errRead);
  } else {
    close(errRead);
    Log(f, LOG_ERR, "could not hand the call to the session " + session);
    code = kNotStarted;
  }
  close(pane);
  platform::RunCommand(TmuxCommand(tmux, f.set, {"kill-session", "-t", "=" + session}),
                       platform::MonotonicMs() + kPaneLimitMs);
  return code;
}

std::string Door32Sys(const Call& c, const Settings& s, int node) {
  const std::string lines[] = {"2",
                               std::to_string(kDoorSocket),
                               c.speed,
                               "Tumbler door server",
                               "0",
                               c.name,
                               c.name,
                               "10",
                               std::to_string(s.minutes),
                               c.plain ? "0" : "1",
                               std::to_string(node)};
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A board's caller whose line dropped calls again while the old call still holds a
// node: the old call ends as a hang-up and the new one gets its node. The hold of that
// node, or none when there was no such call or it did not end in time.
NodeHold TakeOverEarlierCall(Front& f, const Call& c) {
  CallNote old;
  const int node = FindCallOf(f.set.nodes, c.name, old);
  if (node == 0) return {};
  Log(f, LOG_NOTICE,
      c.name + " called again from " + f.peer + ": the earlier call on node " + std::to_string(node) +
          " is ended as a hang-up");
  const std::string lock = NodeLockName(node);
  // The front end hangs its door up; a door whose front end was killed is hung up itself.
  if (platform::ProcessHasOpen(old.frontEnd, lock))
    platform::SignalProgram(old.frontEnd, SIGTERM);
  else if (platform::ProcessHasOpen(old.door, lock))
    platform::SignalProgram(old.door, SIGHUP);
  const int64_t until = platform::MonotonicMs() + kDoorEndLimitMs + 5000;
  for (;;) {
    NodeHold hold = TakeNode(node);
    if (hold.node != 0 || !hold.fault.empty()) return hold;
    const int64_t now = platform::MonotonicMs();
    if (now >= until) {
      Log(f, LOG_ERR, "the earlier call of " + c.name + " on node " + std::to_string(node) + " did not end");
      return {};
    }
    if (platform::WaitReadable({f.signals}, std::min(now + 100, until)) == 0) return {};
  }
}

}  // namespace

int RunCall(Front& f, const Call& c) {
  const std::string parent = TempParent();
  if (std::string why = TempParentFault(parent); !why.empty()) {
    Log(f, LOG_ERR, why);
    Say("The door is closed today.");
    return 0;
  }
  const int64_t waitUntil = platform::MonotonicMs() + 1000LL * f.set.nodeWaitSeconds;
  NodeHold hold;
  if (c.fromBoard) hold = TakeOverEarlierCall(f, c);
  if (hold.node == 0) {
    hold = TakeFreeNode(f.set.nodes);
    for (const std::string& why : hold.skipped) Log(f, LOG_ERR, why);
  }
  while (hold.node == 0) {
    if (!hold.fault.empty()) {
      Log(f, LOG_ERR, hold.fault);
      Say("The door is closed today.");
      return 0;
    }
    const int64_t now = platform::MonotonicMs();
    if (now >= waitUntil) {
      Say("Sorry, all nodes are busy. Please call again later.");
      Log(f, LOG_NOTICE, "all nodes are busy: " + c.name + " from " + f.peer + " turned away");
      return 0;
    }
    // Nothing tells of a node set free: look again four times a second.
    if (platform::WaitReadable({f.signals}, std::min(now + 250, waitUntil)) == 0) return 0;
    hold = TakeFreeNode(f.set.nodes);
  }
  f.ident = "tumbler-node" + std::to_string(hold.node);
  if (LeftCallDirectory(hold.leftDirectory, parent, hold.node)) platform::RemoveTree(hold.leftDirectory);
  const std::string dir = platform::MakePrivateDirectory(parent, CallDirectoryPrefix(hold.node));
  auto closed = [&](const std::string& why) {
    Log(f, LOG_ERR, why);
    Say("The door is closed today.");
    return 0;
  };
  if (dir.empty()) {
    ReleaseNode(hold);
    return closed("cannot make a call directory in " + parent + ": " + std::strerror(errno));
  }
  CallNote note{dir, c.name, getpid(), 0};
  NoteCall(hold, note);
  f.doorStarted = [&](pid_t door) {
    note.door = door;
    NoteCall(hold, note);
  };
  const std::string config = dir + "/DOOR.CFG";
  // The door upper-cases the path on its command line and finds it without regard to
  // case: that must lead to this directory and no other.
  bool ok = platform::WriteNewFile(dir + "/DOOR32.SYS", Door32Sys(c, f.set, hold.node), 0600) == 0 &&
            platform::WriteNewFile(config, dir + "/DOOR32.SYS\r\n" + c.bbsName + "\r\nThe\r\nSysop\r\n", 0600) == 0 &&
            platform::SameDirectory(platform::ResolvePath(Upper(dir)), dir);
  int code = -1;
  if (!ok) {
    closed("cannot prepare the call directory " + dir);
  } else {
    Log(f, LOG_INFO, c.name + " from " + f.peer + " on node " + std::to_string(hold.node));
    int errs[2];
    if (pipe2(errs, O_CLOEXEC) != 0) {
      closed(std::string("no pipe for the door's errors: ") + std::strerror(errno));
    } else {
      const std::string self = platform::SelfExecutable();
      code = f.set.tmux ? RunInTmux(f, self, c.program, dir, hold.node, hold.lock, errs[0], errs[1])
                        : RunDirect(f, c.program.empty() ? self : c.program, config, hold.lock, errs[0], errs[1]);
      if (code == kNotStarted)
        Say("The door is closed today.");
      else
        Log(f, code > 128 ? LOG_WARNING : LOG_INFO,
            "call of " + c.name + " ended" + (code >= 0 ? " (exit code " + std::to_string(code) + ")" : ""));
    }
  }
  platform::RemoveTree(dir);
  NoteCall(hold, {});
  ReleaseNode(hold);
  return 0;
}

bool ValidDoorCode(const std::string& code) {
  if (code.empty() || code.size() > 16) return false;
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

bool ReadDoors(const Front& f, std::vector<Door>& doors) {
  for (const std::string& line : f.set.doors) {
    std::vector<std::string> w;
    std::istringstream words(line);
    for (std::string word; words >> word;) w.push_back(word);
    std::string why;
    if (w.size() != 2)
      why = "a door is its code and its program";
    else if (!ValidDoorCode(w[0]))
      why = "\"" + w[0] + "\" is no code: 1 to 16 letters, digits, - and _";
    else if (w[1][0] != '/' || access(w[1].c_str(), X_OK) != 0)
      why = w[1] + " is no program this server may run (a full path is wanted)";
    if (!why.empty()) {
      Log(f, LOG_ERR, "server_door \"" + line + "\": " + why);
      return false;
    }
    doors.push_back({w[0], w[1]});
  }
  return true;
}

bool DoorProgram(const Front& f, const std::vector<Door>& doors, const std::string& code, std::string& program) {
  program.clear();
  if (code.empty() || Upper(code) == Upper(f.set.xtrn)) return true;
  for (const Door& d : doors)
    if (Upper(d.code) == Upper(code)) {
      program = d.program;
      return true;
    }
  Log(f, LOG_ERR, "server_login_door \"" + code + "\" is no door of server_door");
  return false;
}

}  // namespace serving
