// The boards that call by secret: their book (tumbler.boards in the door directory,
// kept by `tumbler server board`), how a call proves its board, and the cap on a
// board's live calls.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/rlogin.h"

struct Board {
  std::string tag;
  bool suspended = false;
  int cap = 0;                         // live calls at once; 0: server_board_cap
  std::string hash;                    // libsodium's crypto_pwhash_str of the secret
  std::vector<std::string> addresses;  // in NormalAddress form; none: any address
  std::string name;                    // as the sysop gave it (UTF-8)
};

constexpr const char* kBoardsFile = "tumbler.boards";
// Held while `tumbler server board` reads, changes and writes the book.
constexpr const char* kBoardsLock = "TBBOARDS.LCK";

// The book's text, one board a line: TAG active|suspended CAP|- HASH ADDRESS,…|- NAME.
bool ParseBoards(std::string_view text, std::vector<Board>& boards, std::string& why);
std::string FormatBoards(const std::vector<Board>& boards);

// The book in the door directory, read under a shared lock: none when there is no file.
// false with `why` when it cannot be read, has a fault, or others may write it.
bool ReadBoards(std::vector<Board>& boards, std::string& why);

// A new secret: the tag, "-", and 24 letters and digits (120 random bits).
std::string NewSecret(std::string_view tag);
bool HashSecret(std::string_view secret, std::string& hash);
// The board whose tag the secret starts with, or nullptr.
const Board* BoardOfSecret(const std::vector<Board>& boards, std::string_view secret);
bool SecretMatches(const Board& board, std::string_view secret);

// Whether any board may call from `address` (normal form) at all: a line of the
// rlogin_board list, or a board of the book.
bool MayCallFrom(const std::vector<Board>& book, const std::vector<BoardEntry>& listed, const std::string& address);

// Whose call it is. `listed`: the rlogin_board lines for the caller's address. When
// not `ok`, `refusal` is the caller's one line and `reason` the log's.
struct BoardCheck {
  bool ok = false;
  std::string refusal, reason;
  std::vector<BoardEntry> boards;  // to admit the call against (AdmitRloginCall)
  int cap = 0;                     // the board's own, 0: the default
};
BoardCheck CheckBoardCall(const RloginHello& hello, const std::vector<BoardEntry>& listed,
                          const std::vector<Board>& book, const std::string& address, NameField nameField);

// A board that calls by its SSH key: `tag` names it, `given` names its caller. Refused
// when it is not in the book, is suspended, calls from an address not its own or as
// another board's.
BoardCheck CheckKeyBoard(const std::vector<Board>& book, std::string_view tag, const std::string& address,
                         const std::string& given);

// The one form of every refused login in the log, which fail2ban's filter reads.
std::string LoginRefusedLine(const std::string& address, std::string_view front, std::string_view reason);

// A live call of a board, counted while it is held (TBCALLS-TAG.LCK in the door
// directory). false with `fault` empty when all `cap` are taken.
struct BoardCall {
  int fd = -1;
  BoardCall() = default;
  BoardCall(const BoardCall&) = delete;
  BoardCall& operator=(const BoardCall&) = delete;
  ~BoardCall();
};
bool TakeBoardCall(std::string_view tag, int cap, BoardCall& call, std::string& fault);
int LiveBoardCalls(std::string_view tag, int cap);

// `tumbler server board add|rotate|suspend|resume|remove|cap|list`: the exit code.
int BoardCommand(const std::vector<std::string>& args, std::string& out, std::string& err);
