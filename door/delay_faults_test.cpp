// A caller who hangs up during one of the door's fixed waits: the BBS is not kept
// waiting for the rest of it.
#include <gtest/gtest.h>

#include "door/time_watch.h"
#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"
#include "term/put_text.h"
#include "door/show_file.h"

using testing_support::DoorHarness;

TEST(DelaySeconds, HangUpDuringFileNotFoundPauseEndsTheCallAtOnce) {
  DoorHarness h;
  h.SetUpRemoteCaller();
  h.HangUp(0.3);
  const double before = h.sys.seconds;
  int code = h.Run([] {
    ShowFile("nowhere.dat", 1, 1);  // "File not found!" and its 2-second pause
    PutText("back at the menu", 9, 0, 0, 0, 14, 27, 0, 0, 0);
  });
  EXPECT_EQ(code, 0) << "the carrier loss did not end the run";
  EXPECT_LT(h.sys.seconds - before, 0.6) << "the door waited out the pause";
  EXPECT_EQ(h.Sent().find("back at the menu"), std::string::npos);
}

TEST(DelaySeconds, LostCarrierShortensOnlyWaitsWhileItsEventIsArmed) {
  struct Case {
    const char* label;
    bool armed;
    double atMost, atLeast;
  };
  // The log-off's DTR drop runs with the event switched off and keeps its full time.
  const Case cases[] = {{"armed", true, 0.6, 0.0}, {"log-off", false, 2.5, 1.9}};
  for (const Case& c : cases) {
    DoorHarness h;
    h.SetUpRemoteCaller();
    SerialEnableCarrierEvent(c.armed);
    h.HangUp(0.2);
    const double before = h.sys.seconds;
    h.Run([] { DelaySeconds(2); });
    const double took = h.sys.seconds - before;
    EXPECT_LE(took, c.atMost) << c.label;
    EXPECT_GE(took, c.atLeast) << c.label;
  }
}
