// The door server's readers of the boards' book and of what sshd passes on: the book's
// text, a board's SSH command line, the key a session came in by.
// Input: one byte choosing the reader, then its bytes (the key's lines: the
// authentication info, a zero byte, the authorized keys).
// Invariants: a book that reads is written so that it reads back the same; a command
// line's fields fit the handshake's limits; the key names a well-formed tag or none.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_door.h"
#include "server/boards.h"
#include "server/names.h"
#include "server/ssh_front.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const std::string_view in(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  switch (bytes[0] % 3) {
    case 0: {
      std::vector<Board> boards, again;
      std::string why;
      if (!ParseBoards(in, boards, why)) {
        FUZZ_CHECK(!why.empty(), "a fault says why");
        break;
      }
      const std::string text = FormatBoards(boards);
      FUZZ_CHECK(ParseBoards(text, again, why), why);
      FUZZ_CHECK(FormatBoards(again) == text, text);
      for (const Board& b : boards) FUZZ_CHECK(ValidBoardTag(b.tag) && b.cap >= 0 && b.cap <= 250, b.tag);
      break;
    }
    case 1: {
      const RloginHello h = SshBoardHello(in);
      FUZZ_CHECK(h.serverUser.size() <= kRloginFieldLimit, h.serverUser);
      FUZZ_CHECK(h.clientUser.empty(), h.clientUser);
      FUZZ_CHECK(h.terminal.empty() || (h.terminal.size() >= 5 && h.terminal.find(' ') == std::string::npos),
                 h.terminal);
      break;
    }
    default: {
      const size_t zero = in.find('\0');
      const std::string tag =
          zero == std::string_view::npos ? BoardOfKey(in, in) : BoardOfKey(in.substr(0, zero), in.substr(zero + 1));
      FUZZ_CHECK(tag.empty() || ValidBoardTag(tag), tag);
      break;
    }
  }
  return 0;
}
