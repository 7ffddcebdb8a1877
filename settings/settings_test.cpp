#include "settings/settings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>

#include "door/start.h"
#include "dropfile/caller_record.h"
#include "serial/serial.h"
#include "support/harness.h"

using testing_support::DoorHarness;

namespace {

using Env = std::vector<std::pair<std::string, std::string>>;

TEST(Settings, ValuesComeFromTheEnvironmentThenTheFileThenTheDefault) {
  struct Case {
    const char* label;
    const char* file;  // nullptr: no settings file
    Env env;
    const char* charset;
    long inactivity;
    const char* charsetOrigin;
    bool inactivityGiven;
  } cases[] = {
      {"no file", nullptr, {}, "cp437", 300, "default", false},
      {"no file, environment", nullptr, {{"TUMBLER_CHARSET", " UTF8 "}}, "utf8", 300,
       "environment TUMBLER_CHARSET", false},
      {"file with comments, blanks and CR LF",
       "# the door's settings\r\n\r\n  charset =  Auto   # measured\r\ninactivity=600\r\n", {}, "auto", 600,
       "line 3", true},
      {"environment beats the file", "charset = utf-8\ninactivity = 600\n",
       {{"TUMBLER_CHARSET", "cp437"}, {"TUMBLER_INACTIVITY_SECONDS", "90"}}, "cp437", 90,
       "environment TUMBLER_CHARSET", true},
      {"a bad environment value leaves the file's", "charset = utf-8\n", {{"TUMBLER_CHARSET", "latin1"}},
       "utf-8", 300, "line 1", false},
      {"the minimum holds", "inactivity = 60\n", {}, "cp437", 60, "default", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.sys.env = c.env;
    if (c.file != nullptr) h.WriteFile("tumbler.conf", c.file);
    EXPECT_TRUE(LoadSettings());
    EXPECT_EQ(SettingText("charset"), c.charset);
    EXPECT_EQ(SettingNumber("inactivity"), c.inactivity);
    EXPECT_NE(SettingOrigin("charset").find(c.charsetOrigin), std::string::npos) << SettingOrigin("charset");
    EXPECT_EQ(SettingGiven("inactivity"), c.inactivityGiven);
    EXPECT_EQ(SettingsFilePath().empty(), c.file == nullptr);
    EXPECT_EQ(h.ReadFile("LINTEL.ERR"), "");
  }
}

TEST(Settings, TheFileIsFoundWithoutRegardToCase) {
  DoorHarness h;
  h.WriteFile("Tumbler.CONF", "end_hook = /usr/local/bin/bulletin --all\n");
  EXPECT_TRUE(LoadSettings());
  EXPECT_EQ(SettingText("end_hook"), "/usr/local/bin/bulletin --all");
  EXPECT_EQ(SettingsFilePath(), h.Dir() + "/Tumbler.CONF");
}

TEST(Settings, BadLinesAreFailuresNamingTheFileAndTheLine) {
  struct Case {
    const char* label;
    const char* file;
    const char* problem;  // after "<path> line "
  } cases[] = {
      {"unknown key", "charset = cp437\ncolour = on\n", "line 2: unknown key \"colour\""},
      {"keys are spelt in lower case", "CHARSET = cp437\n", "line 1: unknown key \"CHARSET\""},
      {"no equals sign", "\n\ninactivity 300\n", "line 3: \"inactivity 300\" is not key = value"},
      {"choice not in the list", "charset = latin1\n", "line 1: charset: \"latin1\" is not one of cp437, utf-8"},
      {"empty choice", "charset =\n", "line 1: charset: \"\" is not one of"},
      {"below the minimum", "inactivity = 59\n", "line 1: inactivity: 59 is out of range (60 to 32767)"},
      {"above the record's limit", "inactivity = 32768\n", "line 1: inactivity: 32768 is out of range"},
      {"a value that cannot work, with the reason", "server_minutes = 2\n",
       "line 1: server_minutes: 2 is out of range (3 to 1440): the door ends a call when fewer than 2 minutes"},
      {"not a number", "inactivity = 5 minutes\n", "line 1: inactivity: \"5 minutes\" is not a whole number"},
      {"too long to be a number", "inactivity = 99999999999999999999999\n", "is not a whole number"},
      {"given twice", "inactivity = 90\n# again\ninactivity = 120\n",
       "line 3: inactivity is given twice (first on line 1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    DoorHarness h;
    h.WriteFile("tumbler.conf", c.file);
    EXPECT_FALSE(LoadSettings());
    const std::string where = h.Dir() + "/tumbler.conf ";
    ASSERT_EQ(SettingsProblems().size(), 1u);
    EXPECT_EQ(SettingsProblems()[0].rfind(where, 0), 0u) << SettingsProblems()[0];
    EXPECT_NE(SettingsProblems()[0].find(c.problem), std::string::npos) << SettingsProblems()[0];
    EXPECT_NE(h.ReadFile("LINTEL.ERR").find("#  2  in Line 11 "), std::string::npos);
    EXPECT_NE(h.sys.standardError.find("(settings file " + where), std::string::npos) << h.sys.standardError;
    EXPECT_NE(h.sys.standardError.find(c.problem), std::string::npos) << h.sys.standardError;
    // What a bad line would have set is not taken.
    EXPECT_EQ(SettingNumber("inactivity"), c.label == std::string("given twice") ? 90 : 300);
  }
}

TEST(Settings, EveryBadLineIsNamedAtOnce) {
  DoorHarness h;
  h.WriteFile("tumbler.conf", "charset = ebcdic\ninactivity = 0\n");
  EXPECT_FALSE(LoadSettings());
  EXPECT_EQ(SettingsProblems().size(), 2u);
  EXPECT_NE(h.sys.standardError.find("line 1: charset"), std::string::npos);
  EXPECT_NE(h.sys.standardError.find("line 2: inactivity"), std::string::npos);
}

TEST(Settings, AnUnreadableFileIsAFailureAndAMissingOneIsNot) {
  DoorHarness h;
  EXPECT_TRUE(LoadSettings());
  EXPECT_TRUE(SettingsProblems().empty());
  // Something that is not a regular file is not read (root reads any mode).
  ASSERT_EQ(mkdir((h.Dir() + "/TUMBLER.CONF").c_str(), 0755), 0);
  EXPECT_FALSE(LoadSettings());
  EXPECT_NE(h.ReadFile("LINTEL.ERR").find("#  75  in Line 11 "), std::string::npos);
  ASSERT_EQ(SettingsProblems().size(), 1u);
  EXPECT_NE(SettingsProblems()[0].find(h.Dir() + "/TUMBLER.CONF: cannot be read"), std::string::npos);
  EXPECT_EQ(SettingText("charset"), "cp437");
}

TEST(Settings, BadEnvironmentValuesKeepTheDefaultAndAreListed) {
  // As the door always took these variables: no failure, but --check shows them.
  DoorHarness h;
  h.sys.env = {{"TUMBLER_INACTIVITY_SECONDS", "30"}, {"TUMBLER_CHARSET", "latin1"}};
  EXPECT_TRUE(LoadSettings());
  EXPECT_EQ(SettingNumber("inactivity"), 300);
  EXPECT_EQ(SettingText("charset"), "cp437");
  EXPECT_FALSE(SettingGiven("inactivity"));
  const std::vector<std::string> problems = SettingsProblems();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("TUMBLER_CHARSET: \"latin1\""), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("TUMBLER_INACTIVITY_SECONDS: 30 is out of range"), std::string::npos);
}

TEST(Settings, AKeyOutsideTheTableIsAProgrammingFault) {
  DoorHarness h;
  EXPECT_THROW(SettingText("colour"), std::logic_error);
  EXPECT_THROW(SettingNumber("charset"), std::logic_error);
}

TEST(Settings, TheDoorsStartTakesThemAndStopsAtABadFile) {
  // The door started from a DOOR.SYS caller with `settings` as tumbler.conf.
  auto start = [](DoorHarness& h, const char* settings) {
    h.WriteFile("door.cfg", "DOOR.SYS\r\nBBS\r\nSYS\r\nOP\r\n");
    h.WriteFile("DOOR.SYS", testing_support::kDoorSys);
    h.WriteFile("tumbler.conf", settings);
    h.ConnectLine();
    SetCommandTail("door.cfg");
    return h.Run([] { StartDoor(); });
  };
  {
    DoorHarness h;
    EXPECT_EQ(start(h, "charset = utf-8\ninactivity = 900\n"), -1);
    EXPECT_EQ(SerialCharset(), LineCharset::Utf8);
    EXPECT_EQ(caller.inactivityLimitSeconds, 900);
  }
  {
    DoorHarness h;
    EXPECT_EQ(start(h, "charset = utf-9\n"), 0);
    EXPECT_NE(h.ReadFile("LINTEL.ERR").find("#  2  in Line 11 "), std::string::npos);
    EXPECT_EQ(caller.userName, "") << "the drop file is not read after a bad settings file";
    EXPECT_EQ(h.Sent(), "");
  }
}

}  // namespace
