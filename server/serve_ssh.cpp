// `tumbler serve ssh`: a guest types a name, a board's key or --board names the board.
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "base/text.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/server_files.h"
#include "platform/system.h"
#include "serial/line_devices.h"
#include "server/boards.h"
#include "server/names.h"
#include "server/rlogin.h"
#include "server/serve_front.h"
#include "server/ssh_front.h"
#include "server/telnet_front.h"
#include "settings/settings.h"

namespace serving {

namespace {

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

}  // namespace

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

}  // namespace serving
