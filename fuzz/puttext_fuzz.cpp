// PutText's colour mark-up and positioning with arbitrary text and arguments.
// Input: ten bytes of arguments (colours, blink, bell, row, column, line feed,
// centring, case, literal flag, starting cursor), then the text.
// Invariants: the plain form (what a plain remote receives) is what the local screen
// shows at the tracked position and what an ANSI remote reads once the sequences are
// taken out; the cursor stays in rows 1-23, columns 1-80 and moves on by the plain
// form's length.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_door.h"
#include "term/put_text.h"

namespace {

struct Args {
  int16_t fore, back, blink, bell, row, column, lineFeeds, centre, letterCase, literal;
  int16_t startRow, startColumn;
};

// Small values mostly, and now and then one far outside the tables.
int16_t Arg(uint8_t b, int lo, int hi) {
  if (b >= 0xF8) return b == 0xFF ? INT16_MAX : b == 0xFE ? INT16_MIN : static_cast<int16_t>(-(b - 0xF7));
  return static_cast<int16_t>(lo + b % (hi - lo + 1));
}

void Put(const std::string& text, const Args& a, int16_t bell, int16_t lineFeeds) {
  caller.cursorRow = a.startRow;
  caller.cursorColumn = a.startColumn;
  caller.literalNext = a.literal;
  PutText(text, a.fore, a.back, a.blink, bell, a.row, a.column, lineFeeds, a.centre, a.letterCase);
}

bool ShownAsItIs(const std::string& text) {
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b == 0 || b == 7 || b == 8 || b == 9 || b == 10 || b == 13 || b == 27) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 10) return 0;
  Args a{};
  a.fore = Arg(data[0], 0, 15);
  a.back = Arg(data[1], 0, 7);
  a.blink = static_cast<int16_t>(data[2] & 1);
  a.bell = static_cast<int16_t>((data[2] >> 1) & 1);
  a.lineFeeds = static_cast<int16_t>((data[2] >> 2) & 1);
  a.literal = static_cast<int16_t>((data[2] >> 3) & 1);
  a.centre = static_cast<int16_t>((data[2] >> 4) & 1);
  a.letterCase = static_cast<int16_t>(((data[2] >> 5) & 3) == 3 ? -1 : (data[2] >> 5) & 1);
  a.row = Arg(data[3], 0, 30);
  a.column = Arg(data[4], 0, 100);
  a.startRow = Arg(data[5], 1, 23);
  a.startColumn = Arg(data[6], 1, 80);
  // data[7..9] are kept for later arguments.
  const std::string text(reinterpret_cast<const char*>(data) + 10, size - 10);

  testing_support::DoorHarness& h = fuzz_support::FreshDoor();
  h.SetUpRemoteCaller();

  // The plain form: what a remote without ANSI is sent.
  caller.ansiRemote = 0;
  h.ClearSent();
  int code = h.Run([&] { Put(text, a, 0, 0); });
  FUZZ_CHECK(code == -1, "PutText ended the run");
  const std::string plain = h.Sent();
  fuzz_support::CheckCursor();

  // The same call to an ANSI colour remote, on a fresh local screen.
  caller.ansiRemote = -1;
  h.ClearSent();
  h.Screen() = platform::Screen();
  h.Screen().SetWindow(1, 23);
  code = h.Run([&] { Put(text, a, a.bell, a.lineFeeds); });
  FUZZ_CHECK(code == -1, "PutText ended the run");
  fuzz_support::CheckCursor();
  fuzz_support::CheckScreen(h.Screen());
  std::string sent = h.Sent();

  // Position first: ESC [ row ; column f, inside the screen.
  int row = 0, column = 0, used = 0;
  FUZZ_CHECK(std::sscanf(sent.c_str(), "\x1b[%d;%df%n", &row, &column, &used) == 2 && used > 0,
             "no position first: " + sent.substr(0, 12));
  FUZZ_CHECK(row >= 1 && row <= 23 && column >= 1 && column <= 80,
             "position " + std::to_string(row) + ";" + std::to_string(column));
  if (a.lineFeeds != 0) {
    FUZZ_CHECK(caller.cursorColumn == 1, "a line feed leaves column 1");
  } else {
    size_t expect = static_cast<size_t>(column) + plain.size();
    FUZZ_CHECK(static_cast<size_t>(caller.cursorColumn) == (expect > 80 ? 80 : expect),
               "cursorColumn " + std::to_string(caller.cursorColumn));
  }
  if (a.centre == 1 && plain.size() <= 80) {
    int d = 80 - static_cast<int>(plain.size());
    FUZZ_CHECK(column == (d > 1 ? d / 2 : 1), "centred at " + std::to_string(column));
  }

  if (!ShownAsItIs(plain)) return 0;
  // The remote reads the plain form once the sequences are taken out.
  std::string tailEnd = (a.bell != 0 ? std::string("\a") : std::string());
  if (a.lineFeeds != 0) {
    size_t cut = sent.rfind("\x1b[0m");
    FUZZ_CHECK(cut != std::string::npos, "no reset sent");
    sent.resize(cut + 4 + tailEnd.size());
  }
  FUZZ_CHECK(sent.size() >= tailEnd.size() && sent.compare(sent.size() - tailEnd.size(), tailEnd.size(), tailEnd) == 0,
             "no bell at the end");
  sent.resize(sent.size() - tailEnd.size());
  FUZZ_CHECK(testing_support::StripAnsi(sent) == plain, "remote text differs from the plain form");

  // The local screen shows it where it was placed (a text that fits the row).
  if (plain.size() > static_cast<size_t>(81 - column)) return 0;
  int shownRow = a.lineFeeds != 0 && row == 23 ? 22 : row;
  for (size_t k = 0; k < plain.size(); ++k) {
    uint8_t ch = h.Screen().At(shownRow, column + static_cast<int>(k)).ch;
    FUZZ_CHECK(ch == static_cast<uint8_t>(plain[k]),
               "local screen differs at column " + std::to_string(column + static_cast<int>(k)));
  }
  return 0;
}
