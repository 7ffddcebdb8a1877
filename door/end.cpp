/*
 * Ends the run: closing text, drop file, optional log-off, release of the serial line, then exit
 * with the arranged code. The mode picks the steps: "Y" shows the closing text, "G" asks for a
 * log-off, and other modes go straight to the drop file. A command tail that LocalWordIn accepts
 * skips all of these for one line on the console.
 */
#include "door/end.h"

#include <cmath>

#include "door/errors.h"
#include "door/start.h"
#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "dropfile/frame.h"
#include "dropfile/kinds.h"
#include "platform/banner.h"
#include "platform/console.h"
#include "platform/system.h"
#include "serial/serial.h"
#include "term/clear.h"
#include "term/put_text.h"

namespace {

// -1 means that no code is arranged. SetExitCode stores 0 to 255, so a stored code cannot be taken
// for it.
int arrangedCode = -1;

// Blanks that centre `measure` (cut to 78) on 80 columns, a half going to the even side.
std::string CentringPad(std::string measure) {
  // With at most 78 characters the pad is at least (80 - 78) / 2 = 1, so the cast to size_t never
  // meets a negative number.
  if (measure.size() > 78) measure.resize(78);
  double pad = std::nearbyint((80.0 - static_cast<double>(measure.size())) / 2.0);
  return std::string(static_cast<size_t>(pad), ' ');
}

}  // namespace

void SetExitCode(int code) { arrangedCode = code & 0xFF; }

int ArrangedExitCode() { return arrangedCode < 0 ? 0 : arrangedCode; }

void ResetEndState() { arrangedCode = -1; }

void EndDoor(const std::string& modeText) {
  const std::string mode = Upper(modeText);
  platform::Screen& screen = platform::LocalScreen();

  if (LocalWordIn(caller.commandTail)) {
    screen.NewLine();
    screen.Print("Returning you to DOS");
    screen.NewLine();
  } else {
    if (mode == "Y") {
      RoomForLines(kClosingTextRows);  // mid-game the board fills the screen
      NewLines(1);
      const std::string name = caller.programName;
      // Measured without the ^ marks, which take no column on the caller's screen. Only the length
      // counts, so the capitals do not matter.
      std::string pad1 = CentringPad("Thank YOU FOR USING " + name);
      if (caller.ansiRemote == -1)
        PutText("Thank you for using ^" + name + "^", 14, 0, 0, 0, 0, 0, 1, 1, 0);
      else
        PutText(pad1 + "Thank you for using ^" + name + "^", 14, 0, 0, 0, 0, 0, 1, 0, 0);
      NewLines(1);
      const std::string bbs = TrimBlanks(caller.bbsName);
      std::string pad2 = CentringPad("PLEASE WAIT WHILE " + bbs + " RELOADS.");
      if (caller.ansiRemote == -1)
        PutText("Please wait while |" + bbs + "| reloads.", 11, 0, 0, 0, 0, 0, 0, 1, 0);
      else
        PutText(pad2 + "Please wait while |" + bbs + "| reloads.", 11, 0, 0, 0, 0, 0, 0, 0, 0);
      PutText(" ", 15, 0, 0, 0, 0, 0, 1, 0, 0);
    }
    if (mode == "G") caller.logoffRequested = 1;

    const DropKind* kind = DropKindOf(caller.dropKind);
    if (kind != nullptr) {
      WriteDropFile();
    } else {
      platform::ConsoleBeep();
      screen.SetColour(0x07);
      screen.Clear();
      BigBanner("ERROR!", "#", 8, 20, MakeAttribute(31, 4));
      screen.Locate(20, 20);
      screen.Print("Error writing System File!!");
      DelaySeconds(4);
    }

    // Also reached in other modes when the record already asked for a log-off. The code set here
    // replaces one arranged earlier.
    if (caller.logoffRequested == 1) {
      SetExitCode(kind != nullptr ? kind->logoffExitCode : kLogoffExitCode);
      NewLines(1);
      PutText("Minutes Used:" + SignedText(caller.minutesOnline), 11, 0, 0, 0, 0, 0, 1, 0, 0);
      NewLines(1);
      caller.literalNext = -1;  // the caller's name is never read as mark-up
      PutText("Thanks for calling, " + caller.firstName + "!", 10, 0, 0, 0, 0, 0, 1, 0, 0);
      if (caller.localMode == 0) {
        // Dropping DTR can lose the carrier on purpose. With the event armed that would cut the
        // waits short, and CarrierLost would enter EndDoor a second time.
        SerialEnableCarrierEvent(false);
        DelaySeconds(2);
        SerialSetDtr(0);
        DelaySeconds(2);
        SerialSetDtr(1);
        DelaySeconds(2);
        SerialSendString("ATH1" + caller.lineEnd);
        DelaySeconds(2);
      }
    }
  }
  if (caller.localMode == 0) {
    // Repeated here because the log-off branch may not have run.
    SerialEnableCarrierEvent(false);
    SerialClose();
  }
  platform::PresentConsole();
  platform::ExitProgram(ArrangedExitCode());
}
