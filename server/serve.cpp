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

constexpr const char* kUsage =
    "Usage: tumbler serve rlogin | telnet | ssh [--board TAG] [--keys AUTHORIZED-KEYS]\n"
    "Started by inetd, xinetd or a systemd socket unit (Accept=yes) for each connection,\n"
    "with the connection on standard input, in the door directory; ssh by OpenSSH's sshd\n"
    "(ForceCommand or command= in authorized_keys) on the session's terminal. See the README.\n";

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

// Without a system log (a container, a system with no logger) the lines go to standard
// error where a super-server or systemd keeps it, else to this file in the door
// directory.
constexpr const char* kServerLogName = "TBSERVER.LOG";
bool standardErrorKept = true;

}  // namespace

void Log(const Front& f, int level, const std::string& cp437) {
  // Names and the door's own lines are code page 437; the log is read as UTF-8. A
  // caller's or far board's control bytes must not forge lines or reach a terminal.
  const std::string text = Cp437ToUtf8(EscapeControls(cp437));
  if (platform::SendSystemLog(f.set.logSocket.empty() ? "/dev/log" : f.set.logSocket, f.ident, LOG_DAEMON | level,
                              text))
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
bool Send(std::string_view bytes, int64_t deadlineMs) { return platform::SendWithin(kConnection, bytes, deadlineMs); }
void Say(const std::string& line) { Send(line + "\r\n", platform::MonotonicMs() + kLineLimitMs); }

Got ReadMore(const Front& f, std::string& buffer, int64_t deadlineMs, size_t most) {
  // A caller who keeps sending finds the wait ready every time: the limit is the clock's.
  if (platform::MonotonicMs() >= deadlineMs) return Got::Late;
  int ready = platform::WaitReadable({kConnection, f.signals}, deadlineMs);
  if (ready < 0) return Got::Late;
  if (ready == 1) return Got::Signal;
  return platform::ReadSome(kConnection, buffer, most) > 0 ? Got::Data : Got::Closed;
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
    Log(f, LOG_NOTICE,
        "board " + tag + " has its " + std::to_string(cap) + " calls: " + name + " from " + f.peer + " turned away");
  }
  return false;
}

namespace {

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
  struct stat st {};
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
  if (!platform::PlaceDescriptors(
          {{fds[0], kDoorSocket}, {fds[1], STDERR_FILENO}, {fds[2], kDoorLock}, {link, kPaneLink}}))
    return 1;
  for (int fd : fds)
    if (fd != kDoorSocket && fd != STDERR_FILENO && fd != kDoorLock && fd != kPaneLink) close(fd);
  if (link != kDoorSocket && link != STDERR_FILENO && link != kDoorLock && link != kPaneLink) close(link);
  platform::ExecProgram({program.empty() ? platform::SelfExecutable() : program, Upper(dir + "/DOOR.CFG")}, kComPorts);
  std::perror("tumbler serve pane: cannot start the door");
  return 1;
}

}  // namespace

}  // namespace serving

using namespace serving;

namespace {

// The last line said reaches a caller who typed ahead: closing with their bytes unread
// would reset the connection, and the line with it. Two seconds at most.
void LetTheLineGo() {
  if (!platform::IsSocket(kConnection)) return;
  platform::EndSending(kConnection);
  const Front f;
  const int64_t deadline = platform::MonotonicMs() + 2000;
  for (std::string drained; ReadMore(f, drained, deadline, 4096) == Got::Data;) drained.clear();
}

}  // namespace

int ServeCommand(int argc, char** argv, bool (*loadSettings)()) {
  if (argc == 1 && (std::strcmp(argv[0], "rlogin") == 0 || std::strcmp(argv[0], "telnet") == 0)) {
    const int code = ServeConnection(std::strcmp(argv[0], "rlogin") == 0, loadSettings);
    LetTheLineGo();
    return code;
  }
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
  if ((argc == 2 || argc == 3) && std::strcmp(argv[0], "pane") == 0)
    return ServePane(argv[1], argc == 3 ? argv[2] : "");
  std::fputs(kUsage, stderr);
  return 2;
}
