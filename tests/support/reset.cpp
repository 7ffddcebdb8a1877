#include "support/reset.h"

#include "door/end.h"
#include "door/errors.h"
#include "settings/settings.h"
#include "door/start.h"
#include "dropfile/caller_record.h"
#include "dropfile/pcboard.h"
#include "game/game.h"
#include "platform/console.h"
#include "serial/line_devices.h"
#include "serial/serial.h"
#include "term/screen_copy.h"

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
  ResetGameRun();
}
