#include "server/boards.h"

#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_ops.h"
#include "platform/files.h"
#include "platform/host.h"
#include "platform/server_files.h"
#include "platform/system.h"
#include "serial/charset.h"
#include "server/names.h"
#include "settings/settings.h"

namespace {

// Crockford's letters: none that reads as another.
constexpr char kSecretLetters[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr size_t kSecretLength = 24;
// The secret is random (120 bits), not a person's password: the hash guards a stolen
// book, and a small memory cost keeps a flood of wrong secrets, one front end each,
// from taking the machine's memory.
constexpr unsigned long long kHashOps = 3;
constexpr size_t kHashMemory = size_t{1} << 20;
constexpr size_t kBookLimit = size_t{1} << 20;

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::vector<std::string> Words(std::string_view line, size_t most) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < line.size() && out.size() < most) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    if (at >= line.size()) break;
    size_t end = at;
    if (out.size() + 1 == most) {
      end = line.size();
      while (end > at && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r')) --end;
    } else {
      while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    }
    out.emplace_back(line.substr(at, end - at));
    at = end;
  }
  return out;
}

bool IsAddress(const std::string& word) {
  // Every byte of it: the address's reader stops at a zero byte.
  if (word.empty() || word.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return false;
  BoardEntry e;
  std::string why;
  return ParseBoardLine(word + " X", e, why);
}

bool SodiumReady() { return sodium_init() >= 0; }

bool Listed(const std::vector<std::string>& addresses, const std::string& address) {
  if (addresses.empty()) return true;
  for (const std::string& a : addresses)
    if (a == address) return true;
  return false;
}

const Board* FindBoard(const std::vector<Board>& book, std::string_view tag) {
  for (const Board& b : book)
    if (Upper(b.tag) == Upper(tag)) return &b;
  return nullptr;
}

// The name as the door shows it: code page 437 inside.
BoardEntry EntryOf(const Board& b) {
  std::string name = b.name;
  Utf8Decoder decoder;
  DecodeUtf8(decoder, name, 0);
  return {"", b.tag, name};
}

std::string CallsLockName(std::string_view tag) { return "TBCALLS-" + Upper(tag) + ".LCK"; }

}  // namespace

bool ParseBoards(std::string_view text, std::vector<Board>& boards, std::string& why) {
  boards.clear();
  size_t at = 0;
  int number = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(at, nl - at);
    at = nl + 1;
    ++number;
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> w = Words(line, 6);
    auto fault = [&](const std::string& what) {
      why = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (w.size() < 5) return fault("a board is TAG STATE CAP HASH ADDRESSES [NAME]");
    Board b;
    b.tag = w[0];
    if (!ValidBoardTag(b.tag)) return fault("\"" + b.tag + "\" is no tag");
    if (FindBoard(boards, b.tag) != nullptr) return fault("the board " + b.tag + " comes twice");
    if (w[1] != "active" && w[1] != "suspended") return fault("the state is active or suspended");
    b.suspended = w[1] == "suspended";
    if (w[2] != "-") {
      if (w[2].size() > 3 || w[2].find_first_not_of("0123456789") != std::string::npos || std::stoi(w[2]) < 1 ||
          std::stoi(w[2]) > 250)
        return fault("the cap is 1 to 250, or - for the default");
      b.cap = std::stoi(w[2]);
    }
    if (w[3].rfind("$argon2", 0) != 0) return fault("no secret's hash");
    b.hash = w[3];
    if (w[4] != "-") {
      size_t from = 0;
      while (from <= w[4].size()) {
        size_t comma = w[4].find(',', from);
        if (comma == std::string::npos) comma = w[4].size();
        const std::string a = w[4].substr(from, comma - from);
        if (!IsAddress(a)) return fault("\"" + a + "\" is not an IPv4 or IPv6 address");
        b.addresses.push_back(NormalAddress(a));
        from = comma + 1;
      }
    }
    if (w.size() > 5) b.name = w[5];
    boards.push_back(b);
  }
  return true;
}

std::string FormatBoards(const std::vector<Board>& boards) {
  std::string out =
      "# The door server's boards, kept by `tumbler server board`: "
      "TAG STATE CAP HASH ADDRESSES NAME\n";
  for (const Board& b : boards) {
    std::string addresses;
    for (const std::string& a : b.addresses) addresses += (addresses.empty() ? "" : ",") + a;
    out += b.tag + (b.suspended ? " suspended " : " active ") + (b.cap > 0 ? std::to_string(b.cap) : "-") + " " +
           b.hash + " " + (addresses.empty() ? "-" : addresses) + (b.name.empty() ? "" : " " + b.name) + "\n";
  }
  return out;
}

bool ReadBoards(std::vector<Board>& boards, std::string& why) {
  boards.clear();
  const std::string path = platform::AbsolutePath(kBoardsFile);
  unsigned uid = 0, mode = 0;
  if (!platform::OwnerAndMode(path, uid, mode)) return true;
  // The book says who may call: one that others may write would let them in.
  if ((mode & 022) != 0 || (uid != platform::EffectiveUser() && uid != 0)) {
    why = path + " may be written by others (owner " + std::to_string(uid) + "): the door server will not read it";
    return false;
  }
  std::string text;
  if (int e = platform::ReadWholeFileShared(path, text, kBookLimit + 1); e != 0) {
    why = "cannot read " + path + " (error " + std::to_string(e) + ")";
    return false;
  }
  if (text.size() > kBookLimit) {
    why = path + " is too large to be a boards' book";
    return false;
  }
  if (!ParseBoards(text, boards, why)) {
    why = path + ", " + why;
    return false;
  }
  return true;
}

std::string NewSecret(std::string_view tag) {
  std::string s = Upper(tag) + "-";
  if (!SodiumReady()) return {};
  for (size_t k = 0; k < kSecretLength; ++k) s += kSecretLetters[randombytes_uniform(32)];
  return s;
}

bool HashSecret(std::string_view secret, std::string& hash) {
  if (!SodiumReady()) return false;
  char out[crypto_pwhash_STRBYTES];
  const std::string canonical = Upper(secret);
  if (crypto_pwhash_str(out, canonical.data(), canonical.size(), kHashOps, kHashMemory) != 0) return false;
  hash = out;
  return true;
}

const Board* BoardOfSecret(const std::vector<Board>& boards, std::string_view secret) {
  const size_t dash = secret.find('-');
  if (dash == std::string_view::npos) return nullptr;
  return FindBoard(boards, secret.substr(0, dash));
}

bool SecretMatches(const Board& board, std::string_view secret) {
  // Typed by a sysop into a board's settings: letter case does not count.
  const std::string canonical = Upper(secret);
  if (canonical.size() > 64 || !SodiumReady()) return false;
  return crypto_pwhash_str_verify(board.hash.c_str(), canonical.data(), canonical.size()) == 0;
}

bool MayCallFrom(const std::vector<Board>& book, const std::vector<BoardEntry>& listed, const std::string& address) {
  if (!listed.empty()) return true;
  for (const Board& b : book)
    if (Listed(b.addresses, address)) return true;
  return false;
}

BoardCheck CheckBoardCall(const RloginHello& hello, const std::vector<BoardEntry>& listed,
                          const std::vector<Board>& book, const std::string& address, NameField nameField) {
  BoardCheck c;
  // The field that does not name the caller carries the secret.
  const std::string& secret = nameField == NameField::ServerUser ? hello.clientUser : hello.serverUser;
  const std::string& given = nameField == NameField::ServerUser ? hello.serverUser : hello.clientUser;
  std::string claimed, handle;
  const bool tagged = SplitBoardTag(given, claimed, handle);
  auto refuse = [&](const std::string& refusal, const std::string& reason) {
    c.refusal = refusal;
    c.reason = reason;
    return c;
  };
  if (const Board* b = BoardOfSecret(book, secret)) {
    if (!Listed(b->addresses, address))
      return refuse("Your board may not call from this address.", "board " + b->tag + " from an address not its own");
    if (!SecretMatches(*b, secret))
      return refuse("Your board's secret is not right.", "wrong secret for board " + b->tag);
    if (b->suspended)
      return refuse("Your board's calls to this door server are suspended.", "board " + b->tag + " is suspended");
    if (tagged && Upper(claimed) != Upper(b->tag))
      return refuse("Your board may not call as [" + claimed + "].",
                    "board " + b->tag + " calling as [" + claimed + "]");
    c.ok = true;
    c.boards = {EntryOf(*b)};
    c.cap = b->cap;
    return c;
  }
  if (listed.empty()) {
    if (secret.empty()) return refuse("Your board sent no secret.", "no secret");
    return refuse("Your board's secret is not right.", "no board's secret");
  }
  if (tagged) {
    bool mine = false;
    for (const BoardEntry& e : listed) mine = mine || Upper(e.tag) == Upper(claimed);
    if (!mine) return refuse("Your board may not call as [" + claimed + "].", "calling as [" + claimed + "]");
  }
  c.ok = true;
  c.boards = listed;
  return c;
}

BoardCheck CheckKeyBoard(const std::vector<Board>& book, std::string_view tag, const std::string& address,
                         const std::string& given) {
  BoardCheck c;
  const Board* b = FindBoard(book, tag);
  std::string claimed, handle;
  if (b == nullptr) {
    c.refusal = "This door server has no board " + std::string(tag) + ".";
    c.reason = "no board " + std::string(tag) + " for this key";
  } else if (!Listed(b->addresses, address)) {
    c.refusal = "Your board may not call from this address.";
    c.reason = "board " + b->tag + " from an address not its own";
  } else if (b->suspended) {
    c.refusal = "Your board's calls to this door server are suspended.";
    c.reason = "board " + b->tag + " is suspended";
  } else if (SplitBoardTag(given, claimed, handle) && Upper(claimed) != Upper(b->tag)) {
    c.refusal = "Your board may not call as [" + claimed + "].";
    c.reason = "board " + b->tag + " calling as [" + claimed + "]";
  } else {
    c.ok = true;
    c.boards = {EntryOf(*b)};
    c.cap = b->cap;
  }
  return c;
}

std::string LoginRefusedLine(const std::string& address, std::string_view front, std::string_view reason) {
  return "login refused from " + (address.empty() ? std::string("unknown") : address) + " (" + std::string(front) +
         "): " + std::string(reason);
}

BoardCall::~BoardCall() {
  if (fd >= 0) close(fd);
}

bool TakeBoardCall(std::string_view tag, int cap, BoardCall& call, std::string& fault) {
  int place = 0;
  call.fd = platform::TakeFreePlace(CallsLockName(tag), cap, place);
  if (call.fd >= 0) return true;
  if (errno != EWOULDBLOCK)
    fault = "cannot open " + platform::AbsolutePath(CallsLockName(tag)) + ": " + std::strerror(errno);
  return false;
}

int LiveBoardCalls(std::string_view tag, int cap) { return platform::HeldPlaces(CallsLockName(tag), cap); }

// --- tumbler server board

namespace {

constexpr const char* kBoardUsage =
    "Usage: tumbler server board add TAG [ADDRESS...] [NAME...]\n"
    "       tumbler server board rotate|suspend|resume|remove TAG\n"
    "       tumbler server board cap TAG N|default\n"
    "       tumbler server board list\n"
    "Run in the door directory, as the user the door server runs as.\n";

struct Book {
  platform::LockedFile lock;
  std::vector<Board> boards;
};

bool OpenBook(Book& book, std::string& err) {
  if (int e = platform::OpenLocked(kBoardsLock, book.lock); e != 0) {
    err = "tumbler server board: cannot lock " + platform::AbsolutePath(kBoardsLock) + " (error " + std::to_string(e) +
          ")\n";
    return false;
  }
  std::string why;
  if (!ReadBoards(book.boards, why)) {
    err = "tumbler server board: " + why + "\n";
    return false;
  }
  return true;
}

bool SaveBook(const Book& book, std::string& err) {
  const std::string path = platform::AbsolutePath(kBoardsFile);
  const std::string text = FormatBoards(book.boards);
  // A new book is the owner's alone: it holds the secrets' hashes.
  unsigned uid = 0, mode = 0;
  const int e = platform::OwnerAndMode(path, uid, mode) ? platform::ReplaceFile(path, text)
                                                        : platform::WriteNewFile(path, text, 0600);
  if (e != 0) {
    err = "tumbler server board: cannot write " + path + " (error " + std::to_string(e) + ")\n";
    return false;
  }
  return true;
}

Board* Find(Book& book, const std::string& tag) {
  for (Board& b : book.boards)
    if (Upper(b.tag) == Upper(tag)) return &b;
  return nullptr;
}

int DefaultCap() { return static_cast<int>(SettingNumber("server_board_cap")); }

int ListBoards(const Book& book, std::string& out) {
  const int byDefault = DefaultCap();
  for (const Board& b : book.boards) {
    const int cap = b.cap > 0 ? b.cap : byDefault;
    std::string addresses;
    for (const std::string& a : b.addresses) addresses += (addresses.empty() ? "" : ",") + a;
    out += b.tag + "  " + (b.suspended ? "suspended" : "active") + "  calls " +
           std::to_string(LiveBoardCalls(b.tag, cap)) + " of " + std::to_string(cap) + (b.cap > 0 ? "" : " (default)") +
           "  from " + (addresses.empty() ? "any address" : addresses) + (b.name.empty() ? "" : "  " + b.name) + "\n";
  }
  if (book.boards.empty()) out = "No boards yet: tumbler server board add TAG [ADDRESS...] [NAME...]\n";
  return 0;
}

// `board` is the one of that tag already, if any.
int AddBoard(Book& book, const Board* board, const std::vector<std::string>& args, std::string& out, std::string& err) {
  const std::string& tag = args[1];
  if (board != nullptr) {
    err = "tumbler server board: there is a board " + board->tag + " already (rotate gives it a new secret)\n";
    return 1;
  }
  Board b;
  b.tag = tag;
  size_t k = 2;
  for (; k < args.size() && IsAddress(args[k]); ++k) b.addresses.push_back(NormalAddress(args[k]));
  for (; k < args.size(); ++k) b.name += (b.name.empty() ? "" : " ") + args[k];
  if (b.name.find_first_of("\r\n") != std::string::npos) {
    err = kBoardUsage;
    return 2;
  }
  const std::string secret = NewSecret(tag);
  if (secret.empty() || !HashSecret(secret, b.hash)) {
    err = "tumbler server board: libsodium could not make a secret\n";
    return 1;
  }
  book.boards.push_back(b);
  if (!SaveBook(book, err)) return 1;
  out = "Board " + b.tag + " added. Its secret, shown this once:\n\n  " + secret +
        "\n\nThe board sends it in the rlogin client-user field, its callers' handles in the\n"
        "server-user field and xtrn=" +
        SettingText("rlogin_xtrn") + " as the terminal.\n";
  return 0;
}

int SetCap(const Book& book, Board& board, const std::string& n, std::string& out, std::string& err) {
  if (n == "default") {
    board.cap = 0;
  } else if (n.size() <= 3 && n.find_first_not_of("0123456789") == std::string::npos && std::stoi(n) >= 1 &&
             std::stoi(n) <= 250) {
    board.cap = std::stoi(n);
  } else {
    err = "tumbler server board: a cap is 1 to 250 calls, or default\n";
    return 2;
  }
  if (!SaveBook(book, err)) return 1;
  out = "Board " + board.tag + ": " + (board.cap > 0 ? std::to_string(board.cap) : "the default (server_board_cap)") +
        " calls at once.\n";
  return 0;
}

}  // namespace

int BoardCommand(const std::vector<std::string>& args, std::string& out, std::string& err) {
  if (args.empty()) {
    err = kBoardUsage;
    return 2;
  }
  const std::string& verb = args[0];
  auto usage = [&] {
    err = kBoardUsage;
    return 2;
  };
  const bool list = verb == "list";
  if (list ? args.size() != 1 : args.size() < 2) return usage();
  if (verb != "add" && verb != "cap" && !list && verb != "rotate" && verb != "suspend" && verb != "resume" &&
      verb != "remove")
    return usage();
  if (verb != "add" && verb != "cap" && !list && args.size() != 2) return usage();
  ReadSettings();  // the default cap; a fault in the file does not stop the book's commands
  // Whoever else writes the book would leave it to a door server that will not read it.
  unsigned owner = 0, mode = 0;
  if (platform::OwnerAndMode(".", owner, mode) && owner != platform::EffectiveUser()) {
    err = "tumbler server board: run this as the door directory's owner (uid " + std::to_string(owner) +
          "), as the door server runs: runuser -u games -- tumbler server board ...\n";
    return 1;
  }
  Book book;
  if (!OpenBook(book, err)) return 1;
  if (list) return ListBoards(book, out);
  const std::string& tag = args[1];
  if (!ValidBoardTag(tag)) {
    err = "tumbler server board: \"" + tag + "\" is no tag: 1 to " + std::to_string(kBoardTagLimit) +
          " letters and digits\n";
    return 2;
  }
  Board* board = Find(book, tag);
  if (verb == "add") return AddBoard(book, board, args, out, err);
  if (board == nullptr) {
    err = "tumbler server board: there is no board " + tag + "\n";
    return 1;
  }
  if (verb == "rotate") {
    const std::string secret = NewSecret(board->tag);
    if (secret.empty() || !HashSecret(secret, board->hash)) {
      err = "tumbler server board: libsodium could not make a secret\n";
      return 1;
    }
    if (!SaveBook(book, err)) return 1;
    out = "Board " + board->tag + " has a new secret, shown this once (the old one no longer works):\n\n  " + secret +
          "\n\n";
    return 0;
  }
  if (verb == "suspend" || verb == "resume") {
    board->suspended = verb == "suspend";
    if (!SaveBook(book, err)) return 1;
    out = "Board " + board->tag + (board->suspended ? " suspended: its calls are refused.\n" : " may call again.\n");
    return 0;
  }
  if (verb == "cap") {
    if (args.size() != 3) return usage();
    return SetCap(book, *board, args[2], out, err);
  }
  const std::string gone = board->tag;
  book.boards.erase(book.boards.begin() + (board - book.boards.data()));
  if (!SaveBook(book, err)) return 1;
  out = "Board " + gone + " removed.\n";
  return 0;
}
