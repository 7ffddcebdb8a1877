#include "term/put_text.h"

#include <gtest/gtest.h>

#include <random>

#include "bench/quadratic_markup.h"
#include "door/end.h"
#include "door/errors.h"
#include "door/input.h"
#include "door/sysop.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "game/game.h"
#include "support/harness.h"
#include "term/clear.h"
#include "door/probe.h"

using testing_support::DoorHarness;
using testing_support::StripAnsi;

namespace {

const std::string E = "\x1b";
// Ends coloured output and also stands at both edges of a span, before the new colour code, so
// that bold or blinking does not carry over.
const std::string R = E + "[0m";

// One row of the table. The numbers follow the order of PutText's parameters, without `lineFeeds`,
// which the test passes as 0.
struct Call {
  // Also becomes part of the test's name, so it must be unique and made of letters and digits,
  // without spaces.
  const char* label;
  std::string text;
  int16_t fg, bg, blink, bell, row, column, centre, letterCase;
  std::string sent;  // every byte the caller receives
  int16_t endColumn;
  // Matters when `column` is 0, which keeps the current place: starting at 6, "Hi" ends at 6 + 2 =
  // 8.
  int16_t startColumn = 1;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of `Call`.
// A failure then names the row instead of dumping its bytes.
void PrintTo(const Call& c, std::ostream* os) { *os << c.label; }

class PutTextBytes : public ::testing::TestWithParam<Call> {};

TEST_P(PutTextBytes, SendsTheExactString) {
  const Call& c = GetParam();
  DoorHarness h;
  h.SetUpRemoteCaller();
  // Row 4 shows up in the bytes only where the table gives row 0, as in ZeroKeepsThePosition.
  caller.cursorRow = 4;
  caller.cursorColumn = c.startColumn;
  h.ClearSent();
  int sendsBefore = h.line.sends;
  // A line feed would add its own line end to the bytes and set the column back to 1, hiding the
  // end column checked below.
  PutText(c.text, c.fg, c.bg, c.blink, c.bell, c.row, c.column, 0, c.centre, c.letterCase);
  EXPECT_EQ(h.Sent(), c.sent);
  EXPECT_EQ(h.line.sends - sendsBefore, 1) << "one write per call";
  EXPECT_EQ(caller.cursorColumn, c.endColumn);
}

// Colour numbers are in DOS order and the digits in ANSI order, so they differ: 12 is bright red,
// sent as "1;31", and 14 is yellow, "1;33".
const std::string C7 = E + "[0;37;40m";
const std::string C11 = E + "[1;36;40m";
const std::string C12 = E + "[1;31;40m";
const std::string C14 = E + "[1;33;40m";

// Columns count visible characters only. "{1.{ Tumbler!" shows 11, so from column 1 it ends at 12;
// centred it starts at (80 - 11) / 2 = 34 and ends at 45. With 79 or 80 characters the start is 1,
// and with 81 the text is not centred and keeps its column. A closing marker restores the call's
// colour even when nothing follows, hence the reset, colour and reset at the end of several rows.
// A "*" lowers the colour by 8, so "*@" gives 11 - 8 = 3.
INSTANTIATE_TEST_SUITE_P(
    Table, PutTextBytes,
    ::testing::Values(
        Call{"Positioned", "Hi", 7, 0, 0, 0, 5, 10, 0, 0, E + "[5;10f" + C7 + "Hi" + R, 12},
        Call{"ZeroKeepsThePosition", "Hi", 7, 0, 0, 0, 0, 0, 0, 0, E + "[4;6f" + C7 + "Hi" + R, 8,
             6},
        Call{"RowAndColumnClampHigh", "", 7, 0, 0, 0, 30, 100, 0, 0, E + "[23;80f" + C7 + R, 80},
        Call{"RowClampsLow", "", 7, 0, 0, 0, -5, -3, 0, 0, E + "[1;1f" + C7 + R, 1},
        Call{"YellowOnBlue", "x", 14, 1, 0, 0, 1, 1, 0, 0, E + "[1;1f" + E + "[1;33;44mx" + R, 2},
        Call{"OutOfTableColoursFallBack", "x", 20, 9, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + E + "[1;37;40mx" + R, 2},
        Call{"BlinkNormalColourReplacesIntensity", "x", 4, 1, 1, 0, 1, 1, 0, 0,
             E + "[1;1f" + E + "[5;31;44mx" + R, 2},
        Call{"BlinkBrightColourKeepsBold", "x", 14, 1, 1, 0, 1, 1, 0, 0,
             E + "[1;1f" + E + "[1;33;44m" + E + "[5;33;44mx" + R, 2},
        Call{"Span", "{1.{ Tumbler!", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + R + C14 + "1." + R + C7 + " Tumbler!" + R, 12},
        Call{"BlinkingSpanInPrompt", " Press <%}ENTER}> ", 12, 0, 0, 0, 2, 1, 0, 0,
             E + "[2;1f" + C12 + " Press <" + R + E + "[1;37;40m" + E + "[5;37;40mENTER" + R +
                 C12 + "> " + R,
             16},
        Call{"StarSpanIsNormalIntensity", "*@c@", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + R + E + "[0;36;40mc" + R + C7 + R, 2},
        Call{"PercentStarSpanBlinksNormal", "%*@c@", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + R + E + "[5;36;40mc" + R + C7 + R, 2},
        Call{"StarPercentSpanBlinksNormal", "*%@c@", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + R + E + "[5;36;40mc" + R + C7 + R, 2},
        Call{"PercentSpanBlinksBright", "%@c@", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + R + C11 + E + "[5;36;40mc" + R + C7 + R, 2},
        Call{"SpanResumesABlinkingCallColour", "{a{b", 4, 0, 1, 0, 1, 1, 0, 0,
             E + "[1;1f" + E + "[5;31;40m" + R + C14 + "a" + R + E + "[5;31;40mb" + R, 3},
        Call{"NestedSpanResumesTheCallColourNotTheOuter", "@a^b^c@", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + R + C11 + "a" + R + C12 + "b" + R + C7 + "c" + R + C7 + R, 4},
        Call{"UnpairedMarkerIsText", "a@b", 7, 0, 0, 0, 1, 1, 0, 0, E + "[1;1f" + C7 + "a@b" + R,
             4},
        Call{"UnpairedPrefixedMarkerIsText", "5*@ %x", 7, 0, 0, 0, 1, 1, 0, 0,
             E + "[1;1f" + C7 + "5*@ %x" + R, 7},
        Call{"BellOnlyToTheCaller", "Hi", 7, 0, 0, 1, 1, 1, 0, 0, E + "[1;1f" + C7 + "Hi" + R + "\a",
             3},
        Call{"CentredTenCharacters", "0123456789", 7, 0, 0, 0, 1, 5, 1, 0,
             E + "[1;35f" + C7 + "0123456789" + R, 45},
        Call{"CentredCountsVisibleText", "{1.{ Tumbler!", 7, 0, 0, 0, 1, 1, 1, 0,
             E + "[1;34f" + C7 + R + C14 + "1." + R + C7 + " Tumbler!" + R, 45},
        Call{"Centred79", std::string(79, 'x'), 7, 0, 0, 0, 1, 9, 1, 0,
             E + "[1;1f" + C7 + std::string(79, 'x') + R, 80},
        Call{"Centred80", std::string(80, 'x'), 7, 0, 0, 0, 1, 9, 1, 0,
             E + "[1;1f" + C7 + std::string(80, 'x') + R, 80},
        Call{"Centred81NotCentred", std::string(81, 'x'), 7, 0, 0, 0, 1, 9, 1, 0,
             E + "[1;9f" + C7 + std::string(81, 'x') + R, 80},
        Call{"CentreOtherThanOneIgnored", "ab", 7, 0, 0, 0, 1, 9, 2, 0, E + "[1;9f" + C7 + "ab" + R,
             11},
        Call{"ColumnStopsAt80", "0123456789", 7, 0, 0, 0, 1, 75, 0, 0,
             E + "[1;75f" + C7 + "0123456789" + R, 80},
        Call{"UpperCase", "ab{c{", 7, 0, 0, 0, 1, 1, 0, 1,
             E + "[1;1f" + C7 + "AB" + R + C14 + "C" + R + C7 + R, 4},
        Call{"LowerCase", "AB\x8E", 7, 0, 0, 0, 1, 1, 0, -1, E + "[1;1f" + C7 + "ab\x8E" + R, 4},
        Call{"EmptyTextPlacesAndColours", "", 14, 1, 0, 0, 2, 3, 0, 0,
             E + "[2;3f" + E + "[1;33;44m" + R, 3}),
    [](const ::testing::TestParamInfo<Call>& row) { return std::string(row.param.label); });

TEST(PutText, PlainRemotesGetTheVisibleTextOnly) {
  struct Case {
    const char* label;
    int16_t ansi, colour;
    std::string sent;
  };
  // The ANSI flag is looked at first, so without it the colour flag changes nothing. Monochrome
  // ANSI still gets the position and the final reset.
  for (const Case& c : {Case{"no ANSI", 0, -1, "1. Hi%x"},
                        Case{"monochrome ANSI", -1, 0, E + "[3;7f1. Hi%x" + R}}) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.ansiRemote = c.ansi;
    caller.colourRemote = c.colour;
    h.ClearSent();
    // Both spans lose their markers and the "*" prefix, but the last "%" stands before no marker
    // and stays as text. Seven characters show, so the column goes from 7 to 14.
    PutText("{1.{ *@Hi@%x", 4, 2, 1, 0, 3, 7, 0, 0, 0);
    EXPECT_EQ(h.Sent(), c.sent);
    EXPECT_EQ(caller.cursorColumn, 14);
    // The local console shows the same text at the tracked place.
    EXPECT_EQ(h.Screen().RowText(3).substr(6, 7), "1. Hi%x");
  }
}

// The flag holds for one call: PutText clears it at its end, so the second, identical call treats
// "@" as a marker again.
TEST(PutText, LiteralNextShowsMarkersOnceThenClears) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.literalNext = -1;
  h.ClearSent();
  PutText("@x@", 7, 0, 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(h.Sent(), E + "[1;1f" + C7 + "@x@" + R);
  EXPECT_EQ(caller.literalNext, 0);
  h.ClearSent();
  PutText("@x@", 7, 0, 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(h.Sent(), E + "[1;1f" + C7 + R + C11 + "x" + R + C7 + R);
}

TEST(PutText, LocalConsoleMirrorsCellsAndNeverRings) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // The visible text "1. go x" fills columns 10 to 16: "1." at 10, a blank at 12, "go" at 13, a
  // blank at 15 and "x" at 16.
  PutText("{1.{ %}go} *@x@", 7, 1, 0, 1, 5, 10, 0, 0, 0);
  platform::Screen& s = h.Screen();
  EXPECT_EQ(s.RowText(5).substr(9, 7), "1. go x");
  EXPECT_EQ(s.At(5, 10).attr, 0x1E);  // yellow on blue
  EXPECT_EQ(s.At(5, 12).attr, 0x17);  // the call's colour
  // The attribute is 0x80 for blinking, plus 0x10 for background 1, plus 15 for the foreground.
  EXPECT_EQ(s.At(5, 13).attr, 0x9F);  // blinking bright white
  EXPECT_EQ(s.At(5, 16).attr, 0x13);  // cyan
  // The bell was asked for, but it is added to the bytes only after the console has been drawn.
  EXPECT_EQ(s.Bells(), 0);
  EXPECT_EQ(s.Row(), 5);
  EXPECT_EQ(s.Col(), 17);
}

TEST(PutText, LocalModeSendsNothingButShowsEverything) {
  DoorHarness h;
  h.SetUpLocalCaller();
  h.ConnectLine();  // a line is open, but a local run never touches it
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0);
  // The line feed flag is set here, so the row goes from 2 to 3, and the three new lines below
  // take it to 6.
  PutText("Hello", 10, 0, 0, 1, 2, 1, 1, 0, 0);
  NewLines(3);
  EXPECT_EQ(h.line.sends, 0);
  EXPECT_EQ(h.Screen().RowText(2).substr(0, 5), "Hello");
  EXPECT_EQ(caller.cursorRow, 6);
}

TEST(PutText, NoMirrorWhenTheLocalDisplayIsOff) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // Switches off the local copy only; the caller must still get the full string.
  caller.localDisplay = 0;
  h.ClearSent();
  PutText("Hello", 7, 0, 0, 0, 2, 1, 0, 0, 0);
  EXPECT_EQ(h.Sent(), E + "[2;1f" + C7 + "Hello" + R);
  EXPECT_EQ(h.Screen().RowText(2).substr(0, 5), "     ");
}

TEST(PutText, EmptyTextToAPlainRemoteSendsNothing) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  caller.ansiRemote = 0;
  int sends = h.line.sends;
  // With no ANSI there is no position or reset to send, so the output is empty and the send is
  // skipped. The tracked cursor moves all the same.
  PutText("", 7, 0, 0, 0, 2, 3, 0, 0, 0);
  EXPECT_EQ(h.line.sends, sends);
  EXPECT_EQ(caller.cursorRow, 2);
  EXPECT_EQ(caller.cursorColumn, 3);
}

TEST(PutText, LineFeedFlagEndsWithOneNewLine) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.ClearSent();
  // The 5 is only a flag: any value but 0 gives a single new line, sent after the colour reset.
  PutText("Hi", 7, 0, 0, 0, 5, 10, 5, 0, 0);
  EXPECT_EQ(h.Sent(), E + "[5;10f" + C7 + "Hi" + R + "\r\n");
  EXPECT_EQ(caller.cursorRow, 6);
  EXPECT_EQ(caller.cursorColumn, 1);
}

TEST(NewLines, CountsRowsAndSendsASecondLineEndAtTheBottom) {
  struct Case {
    const char* label;
    int16_t startRow, count;
    std::string lastInput;
    std::string sent;
    int16_t row, column;
  };
  // A step past row 23 sends one more line end, unless the last input was Enter. From row 22, two
  // lines give one line end for the step to 23 and two for the step beyond it, three in all. A
  // count below 1 returns before the column is reset, so it stays at 9.
  for (const Case& c : {Case{"none", 5, 0, "", "", 5, 9}, Case{"negative", 5, -2, "", "", 5, 9},
                        Case{"two", 5, 2, "", "\r\n\r\n", 7, 1},
                        Case{"at the bottom", 23, 1, "", "\r\n\r\n", 23, 1},
                        Case{"at the bottom after Enter", 23, 1, "\r", "\r\n", 23, 1},
                        Case{"into the bottom", 22, 2, "x", "\r\n\r\n\r\n", 23, 1}}) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.SetUpRemoteCaller();
    caller.cursorRow = c.startRow;
    caller.cursorColumn = 9;
    caller.lastInput = c.lastInput;
    h.ClearSent();
    NewLines(c.count);
    EXPECT_EQ(h.Sent(), c.sent);
    EXPECT_EQ(caller.cursorRow, c.row);
    EXPECT_EQ(caller.cursorColumn, c.column);
  }
}

TEST(NewLines, ScrollsTheLocalWindowButNotTheStatusLines) {
  DoorHarness h;
  h.SetUpLocalCaller();
  PutText("top", 7, 0, 0, 0, 1, 1, 0, 0, 0);
  PutText("bottom", 7, 0, 0, 0, 23, 1, 0, 0, 0);
  // Taken after both texts are drawn, because PutText redraws the status lines itself.
  const std::string status = h.Screen().RowText(24);
  NewLines(1);
  EXPECT_EQ(h.Screen().RowText(22).substr(0, 6), "bottom");
  EXPECT_NE(h.Screen().RowText(1).substr(0, 3), "top");
  EXPECT_EQ(h.Screen().RowText(24), status);
}

TEST(SendToCaller, CarrierLostWhileSendingEndsTheRun) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // Three bytes are fewer than the six of the position sequence, so the line drops inside the
  // first write, before any of the text is through.
  h.line.hangUpAfterBytes = 3;
  // Found when the door next waits and sends what it collected.
  int code = h.Run([] {
    PutText("Hello there", 7, 0, 0, 0, 1, 1, 0, 0, 0);
    DelaySeconds(1);
  });
  EXPECT_NE(code, -1);
}

}  // namespace

namespace {

// Every place the door waits or ends sends what it collected first; the harness
// also fails any wait or exit with output still held back.
TEST(CollectedOutput, ReachesTheCallerBeforeEveryWaitAndEnd) {
  // Lambdas that capture nothing convert to plain function pointers, which keeps the table simple;
  // each one starts a different kind of wait or end.
  struct Case {
    const char* what;
    void (*wait)();
  } cases[] = {
      {"a key", [] { GetInput(1, 2, 15, 0); }},
      {"a pause", [] { DelaySeconds(1); }},
      {"a pause a key ends", [] { DelaySecondsOrKey(1); }},
      {"the game's pause", [] { CountedPause(2000); }},
      {"the probe", [] { ProbeTerminal(); }},
      {"the shell", [] { DosShell(); }},
      {"the end", [] { EndDoor("N"); }},
      {"the log-off with its hang-up", [] { EndDoor("G"); }},
      {"an error", [] { ReportError(53, 1); }},
  };
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    h.ClearSent();
    int sendsBefore = h.line.sends;
    // The exit code is not compared, because some rows return to the caller and others end the
    // door. What counts is that the text got out in either case.
    EXPECT_NO_THROW(h.Run([&] {
      PutText("marker", 7, 0, 0, 0, 5, 1, 0, 0, 0);
      c.wait();
    })) << c.what;
    // The word has no mark-up in it, so it appears in the bytes unbroken by colour codes.
    EXPECT_NE(h.line.sent.find("marker"), std::string::npos) << c.what;
    // At least one, not exactly one, since an end or an error may send text of its own afterwards.
    EXPECT_GE(h.line.sends - sendsBefore, 1) << c.what;
  }
}

TEST(CollectedOutput, AScreenGoesOutInOneWrite) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // The key comes a second later, so that the entry has to wait for it, and that wait is what
  // sends the screen.
  h.CallerTypes("x", 1);
  h.ClearSent();
  int sendsBefore = h.line.sends;
  h.Run([] {
    ClearScreen(0);
    // Each line ends with a line feed, but row 20 only leads to 21, so the extra line end at the
    // bottom of the window never comes in.
    for (int16_t row = 1; row <= 20; ++row) PutText("~line~ of the screen", 7, 0, 0, 0, row, 1, 1, 0, 0);
    GetInput(1, 0, 15, 0);
  });
  // The echo of the key is still collected: the entry ended without a wait.
  EXPECT_EQ(h.line.sends - sendsBefore, 1) << "the screen in pieces";
  // The screen's own text has no "x", so finding one would mean that the echo had gone out too.
  EXPECT_EQ(StripAnsi(h.line.sent).find("x"), std::string::npos);
  // The position of row 20 shows that the single write reached the last line and was not just the
  // start of the screen.
  EXPECT_NE(h.line.sent.find("[20;1f"), std::string::npos);
}

}  // namespace

namespace {

// Spans nested, crossed, adjacent, empty and unpaired, with prefixes anywhere: the
// one-pass rewrite gives what rewriting the first span and starting again gives.
TEST(PutTextMarkup, AgreesWithRewritingOneSpanAtATime) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(17);
  // "*" and "%" are in twice, which makes prefixed markers more frequent: 4 of the 14 characters
  // are prefixes and 7 are markers.
  const std::string alphabet = "~`@^|{}*%*%ab ";
  for (int n = 0; n < 3000; ++n) {
    std::string text;
    // Lengths run from 0 to 23, so the empty text is tried too, and no text reaches the right
    // edge.
    const size_t length = random() % 24;
    for (size_t k = 0; k < length; ++k) text += alphabet[random() % alphabet.size()];
    const int16_t fg = static_cast<int16_t>(random() % 16), bg = static_cast<int16_t>(random() % 8);
    const int16_t blink = static_cast<int16_t>(random() % 2);
    h.ClearSent();
    PutText(text, fg, bg, blink, 0, 1, 1, 0, 0, 0);
    // The reference gets the same call colour as PutText used, since that code is put back after
    // every span.
    auto [coloured, plain] = QuadraticMarkup(text, bg, ColourCode(fg, bg, blink != 0));
    ASSERT_EQ(h.Sent(), E + "[1;1f" + coloured + R) << "text: " << text;
  }
}

// Cost linear in the spans: 4000 of them took 1.2 s rewritten one at a time.
TEST(PutTextMarkup, ThousandsOfSpans) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  std::string text, want = E + "[1;1f" + C7;
  for (int k = 0; k < 4000; ++k) {
    // Each round adds two spans, one bright and one with a prefix. The closing "~" is the next
    // copy of the opening one and is used up with it, so the "~" of the next round opens a new
    // span.
    text += "~a~*@b@";
    want += R + E + "[1;34;40m" + "a" + R + C7 + R + E + "[0;36;40m" + "b" + R + C7;
  }
  h.ClearSent();
  // Far more text than fits a row: only the tracked column is limited to 80, and the bytes are
  // sent whole.
  PutText(text, 7, 0, 0, 0, 1, 1, 0, 0, 0);
  EXPECT_EQ(h.Sent(), want + R);
}

}  // namespace
