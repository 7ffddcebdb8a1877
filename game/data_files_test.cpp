// The shipped data files: the board art must leave every field of the board free.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/screen.h"

namespace {

// Reads in binary, so the CR LF pairs arrive as shipped. The result is empty without TUMBLER_DATA
// and also for a file that cannot be opened.
std::string DataFile(const std::string& name) {
  const char* dir = std::getenv("TUMBLER_DATA");
  if (dir == nullptr || *dir == '\0') return {};
  std::ifstream in(std::string(dir) + "/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Splits at CR LF and drops the pair: "a\r\n\r\nb\r\n" gives "a", "" and "b". Empty text gives no
// lines; an unfinished last line fails the test and is left out.
std::vector<std::string> CrLfLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no CR LF";
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A stretch of one row, with both end columns included.
struct Span {
  int row, first, last;
};

TEST(BoardArt, LeavesTheFieldsFreeAndLabelsThem) {
  const std::string art = DataFile("tumbler.ans");
  if (art.empty()) GTEST_SKIP() << "TUMBLER_DATA not set";
  const std::vector<std::string> lines = CrLfLines(art);
  ASSERT_LE(lines.size(), 23u);
  // The first LF must belong to the first CR LF. With no line end at all, npos + 1 wraps to 0 and
  // this fails as well.
  EXPECT_EQ(art.find('\n'), art.find("\r\n") + 1);
  bool probe = false;
  for (size_t k = 0; k < 3 && k < lines.size(); ++k)
    probe |= lines[k].find("\x1b[s") != std::string::npos;
  EXPECT_TRUE(probe) << "ESC [s in the first three lines makes it shown raw";

  // Shown raw: the lines joined without their ends.
  platform::Screen screen;
  // With the line ends gone, the art has to place its rows by its own escape sequences.
  std::string joined;
  for (const std::string& l : lines) joined += l;
  screen.Write(joined);

  std::vector<Span> fields = {{4, 20, 47},  {5, 43, 79},  {13, 28, 55}, {16, 53, 79},
                              {17, 52, 66}, {18, 52, 66}, {19, 52, 66}, {18, 23, 33},
                              {20, 5, 25},  {20, 53, 79}};
  // Nine switches, seven columns apart, each three columns wide above and below its number: i = 0
  // gives columns 11 to 13, i = 8 gives 67 to 69.
  for (int i = 0; i < 9; ++i) {
    int c = 11 + 7 * i;
    fields.push_back({9, c, c + 2});
    fields.push_back({11, c, c + 2});
  }
  for (const Span& f : fields)
    for (int col = f.first; col <= f.last; ++col) {
      platform::Cell cell = screen.At(f.row, col);
      // Bits 4 to 6 of the attribute are the background colour, so a space on a coloured ground
      // does not count as free.
      EXPECT_TRUE(cell.ch == ' ' && (cell.attr & 0x70) == 0)
          << "row " << f.row << " column " << col << " holds " << int(cell.ch);
    }
  for (int row = 23; row <= 25; ++row) EXPECT_EQ(screen.RowText(row), std::string(80, ' ')) << row;

  auto rowHas = [&](int row, const char* word) {
    return screen.RowText(row).find(word) != std::string::npos;
  };
  EXPECT_TRUE(rowHas(16, "Caller"));
  EXPECT_TRUE(rowHas(17, "Score"));
  EXPECT_TRUE(rowHas(18, "Your move:"));
  EXPECT_TRUE(rowHas(18, "total"));
  EXPECT_TRUE(rowHas(19, "Best total"));
  EXPECT_TRUE(rowHas(20, "Best player"));
  EXPECT_TRUE(rowHas(5, "switchboard of"));
  // The number stands in the middle column of its switch: 12 for switch 1, 68 for switch 9.
  for (int i = 1; i <= 9; ++i) EXPECT_EQ(screen.At(10, 11 + 7 * (i - 1) + 1).ch, '0' + i) << i;
}

TEST(Instructions, PlainLinesThatPageAsText) {
  const std::string text = DataFile("tbinstru.dat");
  if (text.empty()) GTEST_SKIP() << "TUMBLER_DATA not set";
  const std::vector<std::string> lines = CrLfLines(text);
  EXPECT_GE(lines.size(), 30u);
  EXPECT_LE(lines.size(), 42u);
  for (size_t k = 0; k < lines.size(); ++k) {
    EXPECT_LT(lines[k].size(), 80u) << k + 1;
    EXPECT_EQ(lines[k].find_first_of("\x1b\r\n"), std::string::npos) << k + 1;
    // ESC is already barred from each line; the first three may not hold even a bare "[s", the
    // mark that gets art shown raw.
    if (k < 3) {
      EXPECT_EQ(lines[k].find("[s"), std::string::npos) << k + 1;
    }
  }
}

}  // namespace
