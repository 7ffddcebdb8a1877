#include "door/reset.h"

#include "door/end.h"
#include "door/errors.h"
#include "door/start.h"
#include "dropfile/caller_record.h"
#include "platform/console.h"
#include "serial/serial.h"

void ResetDoorState() {
  SerialEnableCarrierEvent(false);
  SerialClose();
  SerialResetSignalled();
  SerialSetCharset(LineCharset::Cp437);
  caller = CallerRecord{};
  platform::ResetConsoleLost();
  platform::LocalScreen() = platform::Screen();
  platform::LocalScreen().SetWindow(1, 23);
  ResetEndState();
  ResetStartState();
  SetErrorDetail("");
}
