#include "game/end_hook.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "settings/settings.h"
#include "door/start.h"
#include "dropfile/caller_record.h"
#include "game/game.h"
#include "platform/detached.h"
#include "serial/serial.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

// What the recorder saw. The fields other than the count are those of the latest start.
struct Started {
  int times = 0;
  std::string command;
  std::map<std::string, std::string> env;
  std::string boardThen;  // the scoreboard as the command would find it
};

// Takes the start of the command in place of the system, for the test's life.
struct Recorder {
  Started seen;
  // The starter keeps references to this object and to the harness, so the recorder must stay
  // where it is and be declared after the harness, to be destroyed before it.
  explicit Recorder(DoorHarness& h, bool fails = false) {
    platform::SetDetachedStarter([this, &h, fails](const std::string& command, const platform::EnvironmentAdditions& add,
                                                   std::string& error) {
      ++seen.times;
      seen.command = command;
      for (const auto& [k, v] : add) seen.env[k] = v;
      // Read during the start itself: a look after the game could not tell whether the board was
      // rebuilt before the command or after it.
      seen.boardThen = h.ReadFile("TBTOPSCS.DAT");
      if (fails) error = "cannot start it: Resource temporarily unavailable";
      return !fails;
    });
  }
  // An empty starter takes the recorder's out, so no later test calls into a dead object.
  ~Recorder() { platform::SetDetachedStarter({}); }
};

// A caller who quits the first board at once: a game that ends and is recorded.
void QuittingCaller(DoorHarness& h, const std::string& name) {
  h.SetTime(10, 0, 0);
  h.SetDate(1994, 12, 20);
  caller.localDisplay = -1;
  caller.ansiRemote = -1;
  caller.userName = name;
  caller.bbsName = "Test BBS";
  caller.nodeNumber = 3;
  caller.comPort = 1;
  caller.timeAllowed = 999;
  caller.timeLeft = 999;
  caller.doorStartMinute = 600;
  caller.logonMinute = 600;
  caller.inactivityLimitSeconds = 300;
  boardsPerGame = 5;
  h.ConnectLine();
  ASSERT_EQ(SerialOpen(1, 0, 8, 0, 0, 3), 0);
  // The log exists already in lower case, so the game's record is appended to this file and no
  // TBSCOR.DAT is created; the expected log path depends on it.
  h.WriteFile("tbscor.dat", "Ann Other\r\n 120000 \r\n12-01-1994\r\n");
  // The q ends the game with a total of 0. The two keys after it answer the prompts that follow,
  // the x being the one for the return to the board.
  h.CallerTypes("q\r");
  h.CallerTypes("\r");
  h.CallerTypes("x");
}

TEST(EndHook, RunsAfterTheBoardIsRebuiltWithTheGameInItsEnvironment) {
  DoorHarness h;
  // A caller's name that a shell would run, were it ever put in a command line.
  const std::string name = "Joe $(touch x); `id`";
  QuittingCaller(h, name);
  h.WriteFile("tumbler.conf", "end_hook = /usr/local/bin/bulletins --tumbler\n");
  ASSERT_TRUE(LoadSettings());
  Recorder r(h);
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  ASSERT_EQ(r.seen.times, 1);
  EXPECT_EQ(r.seen.command, "/usr/local/bin/bulletins --tumbler");
  EXPECT_NE(r.seen.boardThen.find(name), std::string::npos) << "the board already holds the game";
  const std::map<std::string, std::string> expected = {
      {"TUMBLER_DOOR_DIR", h.Dir()},
      {"TUMBLER_SCORE_LOG", h.Dir() + "/tbscor.dat"},  // the log as the door found it
      {"TUMBLER_SCOREBOARD", h.Dir() + "/TBTOPSCS.DAT"},
      {"TUMBLER_PLAYER", name},
      {"TUMBLER_TOTAL", "0"},
      {"TUMBLER_DATE", "12-20-1994"},
      {"TUMBLER_NODE", "3"},
  };
  // Whole maps are compared, so a variable too many fails as well as one missing. The total is "0"
  // here, although the log's line has blanks around the number.
  EXPECT_EQ(r.seen.env, expected);
}

TEST(EndHook, NotRunWithoutTheSettingOrWhenTheBoardCannotBeMade) {
  {
    DoorHarness h;
    QuittingCaller(h, "Joe");
    // A commented-out line and an empty value must both count as no command.
    h.WriteFile("tumbler.conf", "# end_hook = /bin/true\nend_hook =\n");
    ASSERT_TRUE(LoadSettings());
    Recorder r(h);
    EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
    EXPECT_EQ(r.seen.times, 0);
  }
  {
    DoorHarness h;
    QuittingCaller(h, "Joe");
    h.WriteFile("tumbler.conf", "end_hook = /bin/true\n");
    ASSERT_TRUE(LoadSettings());
    // A directory under the scoreboard's name makes the rebuild fail, and a command meant to
    // publish the board must then not start.
    std::filesystem::create_directory("TBTOPSCS.DAT");  // cannot be written, also by root
    Recorder r(h);
    EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
    EXPECT_EQ(r.seen.times, 0);
  }
}

TEST(EndHook, ACommandThatCannotStartIsToldAndTheGameEndsAsUsual) {
  DoorHarness h;
  QuittingCaller(h, "Joe");
  h.WriteFile("tumbler.conf", "end_hook = bulletins\n");
  ASSERT_TRUE(LoadSettings());
  Recorder r(h, /*fails=*/true);
  EXPECT_EQ(h.Run([] { PlayGame(); }), 0);
  // The caller still reaches the last prompt, so the failure did not cut the game short.
  EXPECT_NE(h.Sent().find("Press any key to return to"), std::string::npos);
  EXPECT_NE(h.sys.standardError.find("tumbler: end_hook \"bulletins\": cannot start it: Resource temporarily"),
            std::string::npos)
      << h.sys.standardError;
  EXPECT_EQ(h.ReadFile("LINTEL.ERR"), "") << "the door itself did not fail";
}

}  // namespace
