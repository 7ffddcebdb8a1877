#include "door/errors.h"

#include <cstdio>

#include "door/end.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/font8x8.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"

namespace {

// A number as the log writes it: a blank where a minus sign would stand, then a blank.
std::string LogNumber(int x) {
  std::string digits = std::to_string(x < 0 ? -static_cast<long>(x) : x);
  return std::string(x < 0 ? "-" : " ") + digits + " ";
}

std::string TwoDigits(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v % 100);
  return b;
}

std::string errorDetail;

}  // namespace

void SetErrorDetail(const std::string& detail) { errorDetail = detail; }

const char* ErrorMessage(int code) {
  switch (code) {
    case 1: return "NEXT without FOR";
    case 2: return "Syntax Error";
    case 3: return "RETURN without GOSUB";
    case 4: return "Out of DATA";
    case 5: return "Illegal Function Call";
    case 6: return "Overflow";
    case 7: return "Out of Memory";
    case 9: return "Subscript out of range";
    case 10: return "Duplicate Definition";
    case 11: return "Division by Zero";
    case 13: return "Type Mismatch";
    case 14: return "Out of String Space";
    case 24: return "Device Timeout";
    case 26: return "FOR without NEXT";
    case 29: return "WHILE without WEND";
    case 30: return "WEND without WHILE";
    case 50: return "FIELD overflow";
    case 52: return "Bad File Number";
    case 53: return "File not found";
    case 54: return "Bad File Mode";
    case 55: return "File already OPEN";
    case 57: return "Device I/O Error";
    case 58: return "File Already Exists";
    case 61: return "Disk Full";
    case 62: return "Input Past End";
    case 63: return "Bad record number";
    case 64: return "Bad file name";
    case 68: return "Device unavailable";
    case 70: return "Permission denied";
    case 75: return "Path/File access error";
    case 76: return "Path not found";
    default: return "Undefined error";
  }
}

std::string ErrorLogLine(int code, int location) {
  platform::LocalTime t = platform::Sys().Now();
  char date[32], time[32];
  std::snprintf(date, sizeof date, "%s-%s-%04d", TwoDigits(t.month).c_str(),
                TwoDigits(t.day).c_str(), t.year);
  std::snprintf(time, sizeof time, "%s:%s:%s", TwoDigits(t.hour).c_str(),
                TwoDigits(t.minute).c_str(), TwoDigits(t.second).c_str());
  return "Lintel: ERROR # " + LogNumber(code) + " in Line" + LogNumber(location) + " ON " + date +
         " AT " + time;
}

uint8_t MakeAttribute(int foreground, int background) {
  return static_cast<uint8_t>(((foreground & 16) * 8) | ((background & 15) * 16) |
                              (foreground & 15));
}

void BigBanner(const std::string& text, const std::string& fill, int row, int column,
               uint8_t attribute) {
  platform::Screen& s = platform::LocalScreen();
  uint8_t ch = fill.empty() ? 219 : static_cast<uint8_t>(fill[0]);
  for (size_t k = 0; k < text.size(); ++k) {
    const uint8_t* glyph = platform::Font8x8Glyph(static_cast<uint8_t>(text[k]));
    for (int r = 0; r < 8; ++r)
      for (int c = 0; c < 8; ++c)
        if (glyph[r] & (0x80 >> c))
          s.Put(row + r, column + static_cast<int>(k) * 8 + c, platform::Cell{ch, attribute});
  }
}

void ReportError(int16_t code, int16_t location) {
  platform::Screen& s = platform::LocalScreen();
  s.SetColour(0x07);
  s.Clear();
  platform::ConsoleBeep();
  BigBanner("ERROR!", " ", 8, 20, 207);
  s.Locate(20, 20);
  s.SetColour(MakeAttribute(28, 0));
  s.Print(ErrorMessage(code));
  s.SetColour(MakeAttribute(15, 0));
  s.Print("  Aborting.......");
  s.NewLine();
  if (!errorDetail.empty()) {
    s.Locate(22, 1);
    s.SetColour(0x07);
    s.Print(errorDetail.substr(0, 79));
    errorDetail.clear();
  }
  // The error is logged even when the caller is gone by the time the pause sends.
  SerialEnableCarrierEvent(false);
  DelaySecondsOrKey(2);
  // A log that cannot be written is not trapped again; the run still ends.
  platform::AppendLocked(platform::ResolvePath("LINTEL.ERR"), ErrorLogLine(code, location) + "\r\n");
  // Give the line back as it was handed over (no hang-up).
  SerialClose();
  platform::ExitProgram(ArrangedExitCode());
}

void CarrierLost() {
  SerialEnableCarrierEvent(false);
  if (caller.localDisplay == -1) {
    ClearScreen(0);
    platform::Screen& s = platform::LocalScreen();
    s.Locate(10, 20);
    s.SetColour(MakeAttribute(12, 0));
    s.Print("Carrier lost ...");
    s.SetColour(MakeAttribute(11, 0));
    s.Print(" Loading " + caller.bbsName);
    s.NewLine();
  }
  EndDoor("N");
}

void ServeCarrierEvent() {
  if (SerialTakeCarrierEvent()) CarrierLost();
}
