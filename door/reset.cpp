/*
 * Returns the process to its starting state. The serial line is closed first, then the caller
 * record, both screens and the settings are replaced by fresh ones, and the added steps run last,
 * in the order they were added.
 */
#include "door/reset.h"

#include <vector>

#include "door/end.h"
#include "door/errors.h"
#include "door/settings.h"
#include "door/start.h"
#include "dropfile/caller_record.h"
#include "dropfile/pcboard.h"
#include "platform/console.h"
#include "serial/line_devices.h"
#include "serial/serial.h"
#include "term/screen_copy.h"

namespace {

// Built on first use: the game adds its step while statics are being initialised.
std::vector<void (*)()>& ResetSteps() {
  static std::vector<void (*)()> steps;
  return steps;
}

}  // namespace

// Steps stay registered from one reset to the next and are not checked for duplicates: one added
// twice runs twice.
void AddResetStep(void (*step)()) { ResetSteps().push_back(step); }

void ResetDoorState() {
  SerialEnableCarrierEvent(false);
  SerialClose();
  SerialResetSignalled();
  SerialSetCharset(LineCharset::Cp437);
  caller = CallerRecord{};
  platform::ResetConsoleLost();
  platform::LocalScreen() = platform::Screen();
  platform::LocalScreen().SetWindow(1, 23);
  CallerScreen() = platform::Screen();
  CallerScreen().SetWindow(1, 23);
  SerialDropPositionReports(true);
  ResetEndState();
  ResetStartState();
  ResetSettings();
  SetErrorDetail("");
  ResetKeptPcboardRecords();
  ResetTelnetState();
  for (void (*step)() : ResetSteps()) step();
}
