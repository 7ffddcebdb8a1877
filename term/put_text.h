// The colour-code text writer: the one way text reaches the caller and the local console.
#pragma once

#include <cstdint>
#include <string>

#include "serial/wait.h"

struct AnsiColourParts {
  std::string fore;  // ESC "[1;33;"
  std::string back;  // "44m"
};
AnsiColourParts AnsiColour(int16_t foreground, int16_t background);

// ESC + fore + back, in its blinking form when `blink` is set.
std::string ColourCode(int16_t foreground, int16_t background, bool blink);

void PutText(const std::string& text, int16_t foreground, int16_t background, int16_t blink, int16_t bell, int16_t row,
             int16_t column, int16_t lineFeeds, int16_t centre, int16_t letterCase);
void NewLines(int16_t count);

// PutText of a text in a fixed field, on black: what shows is cut to `width`
// characters (mark-up does not count), so that a long name stays inside its frame.
void PutField(const std::string& text, int width, int16_t foreground, int16_t row, int16_t column);

// A caller without ANSI hears or reads the line in the order it comes, so a screen
// drawn by positions (the menu's box, the board's fields) means nothing there: while
// a PlainCallerHold lives, such a caller is sent nothing (the console is drawn as
// ever), and SayToPlainCaller gives that caller the screen's lines in reading order.
// Neither changes a byte for an ANSI caller.
struct PlainCallerHold {
  PlainCallerHold();
  ~PlainCallerHold();
  PlainCallerHold(const PlainCallerHold&) = delete;
  PlainCallerHold& operator=(const PlainCallerHold&) = delete;
  bool held;
};
// Lifts the holds while the door asks the caller for a key (a long board file's
// more prompt): a prompt is never drawn for the console alone.
struct PlainCallerRelease {
  PlainCallerRelease();
  ~PlainCallerRelease();
  PlainCallerRelease(const PlainCallerRelease&) = delete;
  PlainCallerRelease& operator=(const PlainCallerRelease&) = delete;
  int holds;
};
// `text` (mark-up read as PutText reads it, unless `literal`), then a line end unless
// `lineEnd` is false, to a caller without ANSI only.
void SayToPlainCaller(const std::string& text, bool lineEnd = true, bool literal = false);

// Sends to the caller (never in local mode) and serves the carrier-loss event.
// The bytes are collected until FlushOutput.
void SendToCaller(const std::string& bytes);

// FlushOutput, which sends what was collected, is the line's (serial/wait.h).
