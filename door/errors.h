// The central failure trap, carrier loss, and the local console's error banner.
#pragma once
#include <cstdint>
#include <string>

[[noreturn]] void ReportError(int16_t code, int16_t location);
[[noreturn]] void CarrierLost();
// A line of detail the next ReportError shows under its message (for the sysop).
void SetErrorDetail(const std::string& detail);
const char* ErrorMessage(int code);
// "Lintel: ERROR #  53  in Line 30  ON 12-20-1994 AT 03:11:42"
std::string ErrorLogLine(int code, int location);

// Takes a raised carrier-loss event and ends the run through CarrierLost.
void ServeCarrierEvent();

void BigBanner(const std::string& text, const std::string& fill, int row, int column,
               uint8_t attribute);
uint8_t MakeAttribute(int foreground, int background);
