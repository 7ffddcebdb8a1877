#include "server/serve.h"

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
#include <cctype>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "settings/settings.h"
#include "platform/files.h"
#include "platform/file_ops.h"
#include "platform/host.h"
#include "platform/server_files.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "server/boards.h"
#include "server/names.h"
#include "server/pool.h"
#include "server/rlogin.h"
#include "server/ssh_front.h"
#include "server/telnet_front.h"

namespace {

constexpr int kConnection = 0;
// Where the door finds the caller's socket, its error output's pipe and the node lock.
constexpr int kDoorSocket = 3, kDoorLock = 4, kPaneLink = 5;
constexpr const char* kUsage =
    "Usage: tumbler serve rlogin | telnet | ssh [--board TAG] [--keys AUTHORIZED-KEYS]\n"
    "Started by inetd, xinetd or a systemd socket unit (Accept=yes) for each connection,\n"
    "with the connection on standard input, in the door directory; ssh by OpenSSH's sshd\n"
    "(ForceCommand or command= in authorized_keys) on the session's terminal. See the README.\n";
const std::vector<std::string> kComPorts = {"COM1", "COM2", "COM3", "COM4"};
// A tmux session the front end started, or the step inside it, gets this long to
// answer.
constexpr int64_t kPaneLimitMs = 10000;
// The door could not be started.
constexpr int kNotStarted = -2;
// After an end signal the door gets this long before it is killed.
constexpr int64_t kDoorEndLimitMs = 10000;

struct Settings {
  int boardCap = 10;
  int nodes = 1, nodeWaitSeconds = 0, minutes = 60, handshakeSeconds = 10, nameSeconds = 60;
  std::string bbsName, xtrn, logSocket, watchSocket;
  std::vector<std::string> doors;  // server_door: "CODE PROGRAM", a door besides the game
  std::string loginDoor;
  NameField nameField = NameField::ServerUser;
  std::vector<std::string> boards;
  bool tmux = false;
  LineCharset charset = LineCharset::Cp437;
};

Settings SettingsInForce() {
  Settings s;
  s.nodes = static_cast<int>(SettingNumber("server_nodes"));
  s.boardCap = static_cast<int>(SettingNumber("server_board_cap"));
  s.nodeWaitSeconds = static_cast<int>(SettingNumber("server_node_wait"));
  s.minutes = static_cast<int>(SettingNumber("server_minutes"));
  // The file is UTF-8 as a sysop writes it today, code page 437 where it is not.
  s.bbsName = Utf8OrCp437(SettingText("server_bbs_name"));
  s.handshakeSeconds = static_cast<int>(SettingNumber("rlogin_handshake_limit"));
  s.nameField = SettingText("rlogin_name_field") == "client-user" ? NameField::ClientUser : NameField::ServerUser;
  s.boards = SettingList("rlogin_board");
  s.xtrn = SettingText("rlogin_xtrn");
  s.doors = SettingList("server_door");
  s.loginDoor = SettingText("server_login_door");
  s.nameSeconds = static_cast<int>(SettingNumber("telnet_name_limit"));
  s.tmux = SettingText("server_watch") == "tmux";
  s.watchSocket = SettingText("server_watch_socket");
  s.logSocket = SettingText("syslog_socket");
  s.charset = ParseCharset(Upper(SettingText("charset")));
  return s;
}

struct Front {
  Settings set;
  int signals = -1;
  std::string peer;
  std::string ident = "tumbler";
  std::function<void(pid_t)> doorStarted = [](pid_t) {};
};

// Without a system log (a container, a system with no logger) the lines go to standard
// error where a super-server or systemd keeps it, else to this file in the door
// directory.
constexpr const char* kServerLogName = "TBSERVER.LOG";
bool standardErrorKept = true;

void Log(const Front& f, int level, const std::string& cp437) {
  // Names and the door's own lines are code page 437; the log is read as UTF-8. A
  // caller's or far board's control bytes must not forge lines or reach a terminal.
  const std::string text = Cp437ToUtf8(EscapeControls(cp437));
  if (platform::SendSystemLog(f.set.logSocket.empty() ? "/dev/log" : f.set.logSocket, f.ident,
                              LOG_DAEMON | level, text))
    return;
  if (standardErrorKept) {
    std::fprintf(stderr, "%s: %s\n", f.ident.c_str(), text.c_str());
    return;
  }
  const platform::LocalTime t = platform::Sys().Now();
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d ", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  platform::AppendLocked(platform::ResolvePath(kServerLogName),
                         stamp + f.ident + "[" + std::to_string(getpid()) + "]: " + text + "\n");
}

// What the front end sends gets as long as the step it belongs to; a line of its own
// (a refusal, a goodbye) two seconds: it goes out at once unless the caller has
// stopped reading, and that caller must not keep the connection open longer.
constexpr int64_t kLineLimitMs = 2000;
bool Send(std::string_view bytes, int64_t deadlineMs) {
  return platform::SendWithin(kConnection, bytes, deadlineMs);
}
void Say(const std::string& line) { Send(line + "\r\n", platform::MonotonicMs() + kLineLimitMs); }

enum class Got { Data, Closed, Late, Signal };

Got ReadMore(const Front& f, std::string& buffer, int64_t deadlineMs, size_t most = 512) {
  // A caller who keeps sending finds the wait ready every time: the limit is the clock's.
  if (platform::MonotonicMs() >= deadlineMs) return Got::Late;
  int ready = platform::WaitReadable({kConnection, f.signals}, deadlineMs);
  if (ready < 0) return Got::Late;
  if (ready == 1) return Got::Signal;
  return platform::ReadSome(kConnection, buffer, most) > 0 ? Got::Data : Got::Closed;
}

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
    return "TMPDIR " + parent + " may be written by others and has no sticky bit (mode " + mode +
           "): no call is taken";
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

struct Call {
  std::string name, bbsName, speed = "38400";
  bool fromBoard = false;  // a board's caller: the board vouches for the name
  // The caller's terminal says it takes no ANSI: the door's probe decides.
  bool plain = false;
  std::string program;  // the door's, "" for the game
};

// A door besides the game: "CODE PROGRAM", the program by its full path.
struct Door {
  std::string code, program;
};

bool ValidDoorCode(const std::string& code) {
  if (code.empty() || code.size() > 16) return false;
  for (char c : code)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

// The server_door lines; false with the fault logged when one is no door.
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

// The program of the door `code` names ("" and the game's code: the game).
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
  std::vector<std::string> args = {"new-session", "-d", "-s", session, "-x", "80", "-y", "25",
                                   "-c", platform::CurrentDirectory()};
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
  const std::string lines[] = {"2", std::to_string(kDoorSocket), c.speed, "Tumbler door server", "0", c.name,
                               c.name, "10", std::to_string(s.minutes), c.plain ? "0" : "1",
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
  Log(f, LOG_NOTICE, c.name + " called again from " + f.peer + ": the earlier call on node " + std::to_string(node) +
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

// A board's calls beyond its cap are told so at once: its other callers hold their
// lines for a game's length.
bool TakeCallOfBoard(const Front& f, const std::string& name, int ownCap, BoardCall& call) {
  std::string tag, handle;
  SplitBoardTag(name, tag, handle);
  const int cap = ownCap > 0 ? ownCap : f.set.boardCap;
  std::string fault;
  if (TakeBoardCall(tag, cap, call, fault)) return true;
  if (!fault.empty()) {
    Log(f, LOG_ERR, fault);
    Say("The door is closed today.");
  } else {
    Say("Sorry, all of your board's lines are busy. Please call again later.");
    Log(f, LOG_NOTICE, "board " + tag + " has its " + std::to_string(cap) + " calls: " + name + " from " + f.peer +
                           " turned away");
  }
  return false;
}

// `closedWhy`: the settings cannot serve. Which boards are ours is then unknown, so
// the handshake is read from any address: a real client shows the line after the
// NUL only.
int ServeRlogin(Front& f, std::string closedWhy) {
  std::vector<BoardEntry> mine;
  for (const std::string& line : closedWhy.empty() ? f.set.boards : std::vector<std::string>()) {
    BoardEntry e;
    std::string why;
    if (!ParseBoardLine(line, e, why)) {
      closedWhy = "rlogin_board \"" + line + "\": " + why;
      break;
    }
    if (e.address == NormalAddress(f.peer)) mine.push_back(e);
  }
  std::vector<Board> book;
  if (std::string why; closedWhy.empty() && !ReadBoards(book, why)) closedWhy = why;
  if (closedWhy.empty() && !MayCallFrom(book, mine, NormalAddress(f.peer))) {
    Say("This door server takes calls from its member boards only.");
    Log(f, LOG_NOTICE, LoginRefusedLine(f.peer, "rlogin", "not on the boards' list"));
    return 0;
  }
  const int64_t deadline = platform::MonotonicMs() + 1000LL * f.set.handshakeSeconds;
  std::string got;
  RloginHello hello;
  size_t used = 0;
  for (;;) {
    HelloState st = ParseRloginHello(got, hello, used);
    if (st == HelloState::Done) break;
    if (st == HelloState::Bad) {
      Log(f, LOG_NOTICE, "no rlogin handshake from " + f.peer);
      return 0;
    }
    // A byte at a time: what follows the handshake is the caller's, for the door.
    Got g = ReadMore(f, got, deadline, 1);
    if (g == Got::Late) Log(f, LOG_NOTICE, "no rlogin handshake from " + f.peer + " within its limit");
    if (g != Got::Data) return 0;
  }
  if (!Send(std::string(1, '\0'), deadline)) return 0;
  std::vector<Door> doors;
  if (closedWhy.empty() && !ReadDoors(f, doors)) closedWhy = "a server_door line is no door";
  if (!closedWhy.empty()) {
    Log(f, LOG_ERR, closedWhy);
    Say("The door is closed today.");
    return 0;
  }
  RloginRules rules;
  rules.nameField = f.set.nameField;
  rules.xtrn = f.set.xtrn;
  BoardCheck board = CheckBoardCall(hello, mine, book, NormalAddress(f.peer), rules.nameField);
  if (!board.ok) {
    Say(board.refusal);
    Log(f, LOG_WARNING, LoginRefusedLine(f.peer, "rlogin", board.reason));
    return 0;
  }
  for (const Door& d : doors) rules.doors.push_back(d.code);
  Admission a = AdmitRloginCall(hello, board.boards, rules);
  if (!a.admitted) {
    Say(a.refusal);
    Log(f, LOG_NOTICE, "refused " + f.peer + ": " + a.refusal);
    return 0;
  }
  BoardCall call;
  if (!TakeCallOfBoard(f, a.name, board.cap, call)) return 0;
  Call c{a.name, a.bbsName, a.speed, true, false, ""};
  DoorProgram(f, doors, a.door, c.program);
  return RunCall(f, c);
}

int ServeTelnet(Front& f) {
  std::vector<Door> doors;
  std::string program;
  if (!ReadDoors(f, doors) || !DoorProgram(f, doors, f.set.loginDoor, program)) {
    Say("The door is closed today.");
    return 0;
  }
  TelnetSide side;
  std::string welcome = "\r\nWelcome to " + f.set.bbsName + ".\r\nYour name: ";
  if (f.set.charset == LineCharset::Utf8) welcome = Cp437ToUtf8(welcome);
  const int64_t deadline = platform::MonotonicMs() + 1000LL * f.set.nameSeconds;
  if (!Send(TelnetOpen(side) + welcome, deadline)) return 0;
  NameEntry entry;
  while (!entry.done) {
    std::string got;
    Got g = ReadMore(f, got, deadline);
    if (g == Got::Late) {
      Say("\r\nNo name came within " + std::to_string(f.set.nameSeconds) + " seconds. Goodbye.");
      Log(f, LOG_NOTICE, "no name from " + f.peer + " within its limit");
    }
    if (g != Got::Data) return 0;
    std::string data, reply;
    TelnetTake(side, got, data, reply);
    // A UTF-8 letter is no pair of code page 437 bytes a name could hold, so both are
    // taken whatever the door's charset says.
    reply += NameTake(entry, data, LineCharset::Auto, TelnetEchoes(side));
    if (!reply.empty() && !Send(reply, deadline)) {
      Log(f, LOG_NOTICE, "no name from " + f.peer + ": it reads nothing");
      return 0;
    }
  }
  if (!Send("\r\n", deadline)) return 0;
  Call c;
  c.name = CleanCallerName(entry.name);
  c.bbsName = f.set.bbsName;
  // RFC 1091's name for a terminal without cursor addressing (a screen reader's page).
  std::string type = side.terminalType;
  for (char& ch : type) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  c.plain = type == "DUMB";
  c.program = program;
  if (!side.terminalType.empty()) Log(f, LOG_INFO, "terminal of " + f.peer + ": " + side.terminalType);
  return RunCall(f, c);
}

// The settings are read as data; one that others may write could make the front end
// do their bidding, so it is refused.
bool SettingsFileSafe(std::string& why) {
  const std::string path = platform::ResolvePath(platform::AbsolutePath("tumbler.conf"));
  struct stat st{};
  if (stat(path.c_str(), &st) != 0) return true;
  if ((st.st_mode & 022) != 0 || (st.st_uid != geteuid() && st.st_uid != 0)) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    why = path + " may be written by others (mode " + mode + ", owner " + std::to_string(st.st_uid) +
          "): the door server will not read it";
    return false;
  }
  return true;
}

// What the log says of a settings file that did not load.
std::string SettingsFault() {
  const std::vector<std::string> problems = SettingsProblems();
  if (SettingsFileUnreadable()) return problems.front();
  std::string why = "the settings file has faults (tumbler --check lists them):";
  for (const std::string& p : problems) why += " " + p + ";";
  why.pop_back();
  return why;
}

// Over SSH: sshd's session terminal is the line, a board's key names its tag.
struct SshSession {
  bool on = false;
  std::string board, keys;
};

int ServeSsh(Front& f, const SshSession& ssh);

int ServeConnection(bool rlogin, bool (*loadSettings)(), const SshSession& ssh = {}) {
  Front f;
  f.signals = platform::EndSignalFd();
  if (ssh.on && !platform::IsTerminal(kConnection)) {
    // What sshd runs without a terminal speaks to the client through standard output.
    std::fputs("This door needs a terminal: call with ssh -t.\r\n", stdout);
    return 0;
  }
  if (!ssh.on && !platform::IsSocket(kConnection)) {
    std::fputs("tumbler serve: standard input is not a connection\n", stderr);
    std::fputs(kUsage, stderr);
    return 2;
  }
  // inetd gives the connection as standard error too: nothing meant for the sysop
  // may reach the caller.
  if (platform::SameOpenFile(kConnection, STDERR_FILENO)) platform::PointAtNull(STDERR_FILENO);
  standardErrorKept = !platform::WritesNowhere(STDERR_FILENO);
  if (platform::SameOpenFile(kConnection, STDOUT_FILENO)) platform::PointAtNull(STDOUT_FILENO);
  f.peer = ssh.on ? SshClientAddress(std::getenv("SSH_CONNECTION") ? std::getenv("SSH_CONNECTION") : "")
                  : platform::PeerAddress(kConnection);
  if (!ssh.on) SendAtOnce(kConnection);
  // The environment's log socket, or the default, until the file has been read.
  f.set.logSocket = SettingText("syslog_socket");
  std::string closedWhy;
  if (SettingsFileSafe(closedWhy)) {
    if (loadSettings())
      f.set = SettingsInForce();
    else
      closedWhy = SettingsFault();
  }
  // A board's rlogin call is a plain stream of bytes, 0xFF a key like any other; the
  // telnet front end's caller goes on speaking telnet to the door.
  platform::Sys().SetEnv(kPlainLineVariable, rlogin || ssh.on ? kPlainLineValue : "");
  if (rlogin && !ssh.on) return ServeRlogin(f, closedWhy);
  if (!closedWhy.empty()) {
    Log(f, LOG_ERR, closedWhy);
    Say("The door is closed today.");
    return 0;
  }
  if (ssh.on) return ServeSsh(f, ssh);
  return ServeTelnet(f);
}

int ServeSshGuest(Front& f) {
  // A guest gets the door the telnet port's callers get.
  std::vector<Door> doors;
  std::string program;
  if (!ReadDoors(f, doors) || !DoorProgram(f, doors, f.set.loginDoor, program)) {
    Say("The door is closed today.");
    return 0;
  }
  std::string welcome = "\r\nWelcome to " + f.set.bbsName + ".\r\nYour name: ";
  if (f.set.charset == LineCharset::Utf8) welcome = Cp437ToUtf8(welcome);
  const int64_t deadline = platform::MonotonicMs() + 1000LL * f.set.nameSeconds;
  if (!Send(welcome, deadline)) return 0;
  NameEntry entry;
  while (!entry.done) {
    std::string got;
    Got g = ReadMore(f, got, deadline);
    if (g == Got::Late) {
      Say("\r\nNo name came within " + std::to_string(f.set.nameSeconds) + " seconds. Goodbye.");
      Log(f, LOG_NOTICE, "no name from " + f.peer + " (ssh) within its limit");
    }
    if (g != Got::Data) return 0;
    const std::string echo = NameTake(entry, got, LineCharset::Auto, true);
    if (!echo.empty() && !Send(echo, deadline)) return 0;
  }
  if (!Send("\r\n", deadline)) return 0;
  Call c;
  c.name = CleanCallerName(entry.name);
  c.bbsName = f.set.bbsName;
  c.program = program;
  return RunCall(f, c);
}

// The board of the key the session came in by, under ForceCommand: "" for none.
std::string BoardOfSessionKey(const std::string& keysFile) {
  const char* info = std::getenv("SSH_USER_AUTH");
  std::string auth, keys;
  // sshd's own note is this user's alone; another's could name any board's public key.
  unsigned uid = 0, mode = 0;
  if (info == nullptr || !platform::OwnerAndMode(info, uid, mode) || uid != platform::EffectiveUser() ||
      (mode & 077) != 0 || platform::ReadWholeFile(info, auth, 1 << 16) != 0)
    return {};
  std::string path = keysFile;
  if (path.empty()) {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return {};
    path = std::string(home) + "/.ssh/authorized_keys";
  }
  if (platform::ReadWholeFile(path, keys, 1 << 20) != 0) return {};
  return BoardOfKey(auth, keys);
}

int ServeSsh(Front& f, const SshSession& ssh) {
  // Cooked, the terminal would echo and edit lines itself; the door sets it raw too.
  platform::RawTerminal raw(kConnection);
  const std::string boardTag = ssh.board.empty() ? BoardOfSessionKey(ssh.keys) : ssh.board;
  if (boardTag.empty()) return ServeSshGuest(f);
  std::vector<Board> book;
  if (std::string why; !ReadBoards(book, why)) {
    Log(f, LOG_ERR, why);
    Say("The door is closed today.");
    return 0;
  }
  const char* command = std::getenv("SSH_ORIGINAL_COMMAND");
  const RloginHello hello = SshBoardHello(command != nullptr ? command : "");
  BoardCheck board = CheckKeyBoard(book, boardTag, f.peer, hello.serverUser);
  if (!board.ok) {
    Say(board.refusal);
    Log(f, LOG_WARNING, LoginRefusedLine(f.peer, "ssh", board.reason));
    return 0;
  }
  std::vector<Door> doors;
  if (!ReadDoors(f, doors)) {
    Say("The door is closed today.");
    return 0;
  }
  RloginRules rules;
  rules.xtrn = f.set.xtrn;
  for (const Door& d : doors) rules.doors.push_back(d.code);
  Admission a = AdmitRloginCall(hello, board.boards, rules);
  if (!a.admitted) {
    Say(a.refusal);
    Log(f, LOG_NOTICE, "refused " + f.peer + " (ssh): " + a.refusal);
    return 0;
  }
  BoardCall call;
  if (!TakeCallOfBoard(f, a.name, board.cap, call)) return 0;
  Call c{a.name, a.bbsName, a.speed, true, false, ""};
  DoorProgram(f, doors, a.door, c.program);
  return RunCall(f, c);
}

// Inside the node's tmux session: the call's descriptors from the front end, then the
// door in this process, its console on the session's terminal.
int ServePane(const std::string& dir, const std::string& program) {
  int link = platform::ConnectLocal(dir + "/LINE");
  std::vector<int> fds;
  if (link >= 0) fds = platform::ReceiveDescriptors(link, 3, platform::MonotonicMs() + kPaneLimitMs);
  if (fds.size() != 3) {
    std::fputs("tumbler serve pane: the front end handed over no call\n", stderr);
    return 1;
  }
  // The link stays open in the door: the front end sees the call end when it closes.
  if (!platform::PlaceDescriptors({{fds[0], kDoorSocket}, {fds[1], STDERR_FILENO}, {fds[2], kDoorLock},
                                   {link, kPaneLink}}))
    return 1;
  for (int fd : fds)
    if (fd != kDoorSocket && fd != STDERR_FILENO && fd != kDoorLock && fd != kPaneLink) close(fd);
  if (link != kDoorSocket && link != STDERR_FILENO && link != kDoorLock && link != kPaneLink) close(link);
  platform::ExecProgram({program.empty() ? platform::SelfExecutable() : program, Upper(dir + "/DOOR.CFG")}, kComPorts);
  std::perror("tumbler serve pane: cannot start the door");
  return 1;
}

}  // namespace

int ServeCommand(int argc, char** argv, bool (*loadSettings)()) {
  if (argc == 1 && std::strcmp(argv[0], "rlogin") == 0) return ServeConnection(true, loadSettings);
  if (argc == 1 && std::strcmp(argv[0], "telnet") == 0) return ServeConnection(false, loadSettings);
  if (argc >= 1 && std::strcmp(argv[0], "ssh") == 0) {
    SshSession ssh{true, "", ""};
    bool good = true;
    for (int k = 1; k < argc && good; k += 2) {
      good = k + 1 < argc;
      if (good && std::strcmp(argv[k], "--board") == 0 && ValidBoardTag(argv[k + 1]))
        ssh.board = argv[k + 1];
      else if (good && std::strcmp(argv[k], "--keys") == 0 && argv[k + 1][0] == '/')
        ssh.keys = argv[k + 1];
      else
        good = false;
    }
    if (good) return ServeConnection(false, loadSettings, ssh);
  }
  if ((argc == 2 || argc == 3) && std::strcmp(argv[0], "pane") == 0) return ServePane(argv[1], argc == 3 ? argv[2] : "");
  std::fputs(kUsage, stderr);
  return 2;
}
