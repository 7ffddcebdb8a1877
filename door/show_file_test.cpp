#include "door/show_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

const std::string E = "\x1b";
const std::string kMore = "> to Continue or <";
const std::string kPause = "> to Continue " + E + "[0m";
const std::string kClear = E + "[2J";

std::string Numbered(int count) {
  std::string s;
  for (int k = 1; k <= count; ++k) s += "Line " + std::string(k < 10 ? "0" : "") + std::to_string(k) + "\r\n";
  return s;
}

std::string Sent(int k) { return "Line " + std::string(k < 10 ? "0" : "") + std::to_string(k) + std::string(1, '\0') + "\r\n"; }

size_t Count(const std::string& hay, const std::string& needle) {
  size_t n = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) ++n;
  return n;
}

int Show(DoorHarness& h, const std::string& name, int16_t pause, int16_t mode) {
  return h.Run([&] { ShowFile(name, pause, mode); });
}

TEST(ShowFile, PagesOfTwentyOneLinesWithMorePrompts) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("long.txt", Numbered(50));
  h.CallerTypes("\r");
  h.CallerTypes("\r");
  h.CallerTypes("\r");
  h.ClearSent();
  EXPECT_EQ(Show(h, "long.txt", 1, 1), -1);
  const std::string out = h.Sent();
  for (int k = 1; k <= 50; ++k) EXPECT_EQ(Count(out, Sent(k)), 1u) << k;
  EXPECT_EQ(Count(out, kMore), 2u);
  EXPECT_EQ(Count(out, kPause), 1u);
  EXPECT_EQ(Count(out, kClear), 3u);
  // 1-21, prompt, clear, 22-42, prompt, clear, 43-50, pause.
  size_t firstMore = out.find(kMore), secondMore = out.find(kMore, firstMore + 1);
  EXPECT_LT(out.find(Sent(21)), firstMore);
  EXPECT_LT(firstMore, out.find(kClear, firstMore));
  EXPECT_LT(out.find(kClear, firstMore), out.find(Sent(22)));
  EXPECT_LT(out.find(Sent(42)), secondMore);
  EXPECT_LT(secondMore, out.find(Sent(43)));
  EXPECT_LT(out.find(Sent(50)), out.find(kPause));
  EXPECT_EQ(caller.cursorRow, 23);
}

TEST(ShowFile, AnsweringEStopsTheDisplayButStillPauses) {
  for (const char* answer : {"E", "e"}) {
    SCOPED_TRACE(answer);
    DoorHarness h;
    h.SetUpRemoteCaller();
    h.WriteFile("long.txt", Numbered(50));
    h.CallerTypes(answer);
    h.CallerTypes("\r");
    h.ClearSent();
    EXPECT_EQ(Show(h, "long.txt", 1, 1), -1);
    EXPECT_EQ(Count(h.Sent(), Sent(21)), 1u);
    EXPECT_EQ(Count(h.Sent(), Sent(22)), 0u);
    EXPECT_EQ(Count(h.Sent(), kPause), 1u);
  }
}

TEST(ShowFile, AnsiArtGoesOutInOnePieceWithoutLineEnds) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  std::string art = "one\r\n" + E + "[s two\r\n";
  std::string joined = "one" + E + "[s two";
  for (int k = 3; k <= 30; ++k) {
    art += "l" + std::to_string(k) + "\r\n";
    joined += "l" + std::to_string(k);
  }
  h.WriteFile("art.ans", art);
  h.ClearSent();
  int sends = h.line.sends;
  EXPECT_EQ(Show(h, "art.ans", 0, 0), -1);
  EXPECT_EQ(h.Sent(), E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + joined + std::string(1, '\0'));
  EXPECT_EQ(h.line.sends - sends, 1);
  EXPECT_EQ(caller.cursorRow, 30);
  EXPECT_EQ(h.Screen().RowText(1).substr(0, 13), "one twol3l4l5");
}

TEST(ShowFile, SaveCursorPastTheThirdLineIsNotArt) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("late.ans", "a\r\nb\r\nc\r\n" + E + "[s\r\n");
  h.ClearSent();
  Show(h, "late.ans", 0, 0);
  EXPECT_NE(h.Sent().find(std::string("c") + '\0' + "\r\n" + E + "[s" + '\0' + "\r\n"),
            std::string::npos);
  EXPECT_EQ(caller.cursorRow, 5);
}

TEST(ShowFile, LineEndsAndTheDosEndOfFile) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("mixed.txt", "a\nb\rc\r\nlast\x1A\r\njunk\r\n");
  h.ClearSent();
  Show(h, "mixed.txt", 0, 0);
  const std::string z(1, '\0');
  EXPECT_EQ(h.Sent(), E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + "a" + z + "\r\n" + "b\rc" + z +
                          "\r\n" + "last" + z + "\r\n");
  EXPECT_EQ(caller.cursorRow, 4);
  EXPECT_EQ(h.Screen().RowText(1).substr(0, 1), "a");
  EXPECT_EQ(h.Screen().RowText(3).substr(0, 4), "last");
}

TEST(ShowFile, EmptyFileShowsOnlyThePausePrompt) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("empty.txt", "");
  h.CallerTypes("\r");
  h.ClearSent();
  EXPECT_EQ(Show(h, "empty.txt", 1, 0), -1);
  EXPECT_EQ(Count(h.Sent(), std::string(1, '\0')), 0u);
  EXPECT_EQ(Count(h.Sent(), kPause), 1u);
}

TEST(ShowFile, MissingFileSaysSoAndWaits) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.ClearSent();
  const double start = h.sys.seconds;
  EXPECT_EQ(Show(h, "  nothere.txt ", 1, 1), -1);
  EXPECT_EQ(h.Sent(), "\r\n" + E + "[2;32f" + E + "[1;31;40mFile not found!" + E + "[0m\a\r\n");
  EXPECT_NEAR(h.sys.seconds - start, 36 / 18.2, 0.01);
}

TEST(ShowFile, NameIsTrimmedAndMatchedWithoutCase) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("TBINSTRU.DAT", "How to play\r\n");
  h.ClearSent();
  Show(h, "  tbinstru.dat  ", 0, 0);
  EXPECT_NE(h.Sent().find(std::string("How to play") + '\0'), std::string::npos);
}

TEST(ShowFile, MarkUpModeWritesThroughTheColourWriter) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("menu.txt", "{1.{ Play\r\n{2.{ Quit\r\n");
  h.ClearSent();
  Show(h, "menu.txt", 0, 2);
  const std::string yellow = E + "[1;33;40m";
  EXPECT_NE(h.Sent().find(E + "[1;1f" + E + "[1;37;40m" + E + "[0m" + yellow + "1."),
            std::string::npos);
  EXPECT_NE(h.Sent().find(E + "[2;1f" + E + "[1;37;40m" + E + "[0m" + yellow + "2."),
            std::string::npos);
  EXPECT_EQ(h.Screen().RowText(2).substr(0, 7), "2. Quit");
  EXPECT_EQ(caller.cursorRow, 3);
}

TEST(ShowFile, ReadFailureIsTrapped) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // Opens for reading, but reading it from the start fails.
  ASSERT_EQ(FileExists("/proc/self/mem"), -1);
  EXPECT_NE(Show(h, "/proc/self/mem", 0, 0), -1);
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find("in Line 9918 "), std::string::npos);
}

TEST(ShowFile, LocalModeSendsNothing) {
  for (const char* body : {"plain\r\ntext\r\n", "\x1b[s art\r\n"}) {
    SCOPED_TRACE(body);
    DoorHarness h;
    h.SetUpLocalCaller();
    h.ConnectLine();
    ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0);
    h.WriteFile("f.txt", body);
    Show(h, "f.txt", 0, 1);
    EXPECT_EQ(h.line.sends, 0);
    EXPECT_NE(h.Screen().RowText(1).find_first_not_of(' '), std::string::npos);
  }
}

TEST(ShowFile, CallerGetsEverythingWithTheLocalDisplayOff) {
  for (int16_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.localDisplay = 0;
    h.WriteFile("f.txt", "alpha\r\nbeta\r\n");
    h.ClearSent();
    Show(h, "f.txt", 0, mode);
    EXPECT_NE(h.Sent().find("alpha"), std::string::npos);
    EXPECT_NE(h.Sent().find("beta"), std::string::npos);
    EXPECT_EQ(h.Screen().RowText(1), std::string(80, ' '));
  }
}

TEST(Prompts, WithAnsiCentredOnRow23AndClearedAfterTheKey) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.cursorRow = 10;
  h.CallerTypes("\r");
  h.ClearSent();
  EXPECT_EQ(h.Run([] { PausePrompt(); }), -1);
  const std::string out = h.Sent();
  // " Press <ENTER> to Continue " is 27 visible characters: column 26.
  EXPECT_NE(out.find(E + "[23;26f" + E + "[1;31;40m Press <"), std::string::npos);
  EXPECT_NE(out.find(E + "[1;37;40m" + E + "[5;37;40mENTER"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 14), E + "[1;37;40m" + E + "[0K");
  EXPECT_EQ(h.Screen().RowText(23), std::string(80, ' '));
  EXPECT_EQ(caller.cursorRow, 23);
  EXPECT_EQ(caller.cursorColumn, 1);
  EXPECT_EQ(caller.noNewLineOnce, 0);
}

TEST(Prompts, WithoutAnsiPlainTextAndANewLine) {
  struct Case {
    const char* label;
    void (*prompt)();
    std::string text;
  };
  for (const Case& c : {Case{"pause", PausePrompt, std::string(27, ' ') + "Press <ENTER> to Continue"},
                        Case{"more", MorePrompt,
                             std::string(20, ' ') + "Press <ENTER> to Continue or <E> to Exit"}}) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.ansiRemote = 0;
    caller.cursorRow = 10;
    h.CallerTypes("x");
    h.ClearSent();
    EXPECT_EQ(h.Run(c.prompt), -1);
    // The prompt stands on row 23, so its new line is sent twice (as at the bottom).
    EXPECT_EQ(h.Sent(), c.text + "\r\n\r\n" + "x");
    EXPECT_EQ(caller.lastInput, "x");
  }
}

TEST(Prompts, OnRow23TheScreenMovesUpFirst) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.ansiRemote = 0;
  caller.cursorRow = 23;
  h.CallerTypes("\r");
  h.ClearSent();
  h.Run([] { MorePrompt(); });
  EXPECT_EQ(h.Sent().substr(0, 6), "\r\n\r\n  ");
}

TEST(FileExists, OpenableFilesOnly) {
  DoorHarness h;
  h.WriteFile("there.txt", "x");
  const std::string longName(79, 'n');
  h.WriteFile(longName, "x");
  ASSERT_EQ(mkdir("adir", 0755), 0);
  struct Case {
    const char* label;
    std::string name;
    int16_t result;
  };
  for (const Case& c : {Case{"empty", "", 0}, Case{"absent", "missing.txt", 0},
                        Case{"directory", "adir", 0}, Case{"exact", "there.txt", -1},
                        Case{"other case", "THERE.TXT", -1},
                        Case{"cut at NUL", std::string("there.txt\0junk", 14), -1},
                        Case{"NUL first", std::string("\0there.txt", 10), 0},
                        Case{"cut at 79", longName + "zzz", -1},
                        Case{"absent directory", "nodir/there.txt", 0}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(FileExists(c.name), c.result);
  }
}

TEST(ShowFile, ABracketSInTheTextWithoutEscapeIsNoArt) {
  // A scoreboard line of a player named "x[s" stays a line of its own.
  testing_support::DoorHarness h;
  h.SetUpRemoteCaller();
  h.WriteFile("scores.dat", "banner\r\nx[s..........\r\nnext\r\n");
  h.ClearSent();
  h.Run([] { ShowFile("scores.dat", 0, 0); });
  EXPECT_NE(h.Sent().find(std::string("x[s..........") + '\0' + "\r\n"), std::string::npos);
}

}  // namespace
