// The front ends' shared pieces: the connection, the settings they serve by, the log,
// and a call taken through to the door. For the front ends alone.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/charset.h"
#include "server/boards.h"
#include "server/rlogin.h"

namespace serving {

constexpr int kConnection = 0;
// Where the door finds the caller's socket, its error output's pipe and the node lock.
constexpr int kDoorSocket = 3, kDoorLock = 4, kPaneLink = 5;
inline const std::vector<std::string> kComPorts = {"COM1", "COM2", "COM3", "COM4"};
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

struct Front {
  Settings set;
  int signals = -1;
  std::string peer;
  std::string ident = "tumbler";
  std::function<void(pid_t)> doorStarted = [](pid_t) {};
};

void Log(const Front& f, int level, const std::string& cp437);

bool Send(std::string_view bytes, int64_t deadlineMs);
void Say(const std::string& line);

enum class Got { Data, Closed, Late, Signal };

Got ReadMore(const Front& f, std::string& buffer, int64_t deadlineMs, size_t most = 512);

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

// The server_door lines; false with the fault logged when one is no door.
bool ReadDoors(const Front& f, std::vector<Door>& doors);
// The program of the door `code` names ("" and the game's code: the game).
bool DoorProgram(const Front& f, const std::vector<Door>& doors, const std::string& code, std::string& program);

// The call on a free node, the door started for it and watched to its end. 0.
int RunCall(Front& f, const Call& c);
bool TakeCallOfBoard(const Front& f, const std::string& name, int ownCap, BoardCall& call);

// Over SSH: sshd's session terminal is the line, a board's key names its tag.
struct SshSession {
  bool on = false;
  std::string board, keys;
};

int ServeSsh(Front& f, const SshSession& ssh);

}  // namespace serving
