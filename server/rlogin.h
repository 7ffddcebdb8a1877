// The rlogin side of the door server (RFC 1282): the boards' handshake, and whether a
// call is taken, under what name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct RloginHello {
  std::string clientUser, serverUser, terminal;
};

enum class HelloState { More, Done, Bad };

// Each of the three fields may be this long; a longer one is no rlogin client.
constexpr size_t kRloginFieldLimit = 256;

// `bytes` as received so far: `\0client-user\0server-user\0terminal/speed\0`. Done
// sets `hello` and `used` (the handshake's length: what follows is the caller's).
HelloState ParseRloginHello(std::string_view bytes, RloginHello& hello, size_t& used);

// A board that may call: "ADDRESS TAG [the board's name]".
struct BoardEntry {
  std::string address, tag, name;
};

// One line of the boards' list; false with `why` when it is not one.
bool ParseBoardLine(std::string_view line, BoardEntry& entry, std::string& why);

// An address as getpeername gives it, in the form the list compares: an IPv4 caller on
// an IPv6 socket (::ffff:1.2.3.4) is 1.2.3.4; IPv6 in lower case.
std::string NormalAddress(std::string_view address);

enum class NameField { ClientUser, ServerUser };

struct RloginRules {
  NameField nameField = NameField::ServerUser;
  std::string xtrn;                // the game's code in "xtrn=CODE"
  std::vector<std::string> doors;  // the codes of the other doors served
};

struct Admission {
  bool admitted = false;
  std::string refusal;  // the one line the caller gets when not
  std::string name;     // "[TAG]handle", as the score files keep it
  std::string bbsName;  // the calling board's (its tag when the list names none)
  std::string speed;    // from the terminal field, "38400" when it gives none
  std::string door;     // the code of one of the rules' other doors; "" for the game
};

// `boards`: the list's entries for the caller's address (never empty: an address
// without one is turned away before the handshake).
Admission AdmitRloginCall(const RloginHello& hello, const std::vector<BoardEntry>& boards, const RloginRules& rules);
