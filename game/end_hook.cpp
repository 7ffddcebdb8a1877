#include "game/end_hook.h"

#include "base/failures.h"
#include "base/text.h"
#include "door/errors.h"
#include "dropfile/caller_record.h"
#include "game/game.h"
#include "game/scores.h"
#include "platform/detached.h"
#include "platform/files.h"
#include "platform/system.h"
#include "settings/settings.h"

void RunEndHook(const std::string& name, float total) {
  const std::string command = SettingText("end_hook");
  if (TrimBlanks(command).empty()) return;
  // The record as the log has it: its name and total lines.
  const std::vector<std::string> record = SplitLines(ScoreRecordText(name, total, TodayText()), 3);
  const auto whole = [](const char* file) { return platform::AbsolutePath(platform::ResolvePath(file)); };
  const platform::EnvironmentAdditions env = {
      {"TUMBLER_DOOR_DIR", platform::CurrentDirectory()},
      {"TUMBLER_SCORE_LOG", whole(kScoreLogName)},
      {"TUMBLER_SCOREBOARD", whole(kScoreboardCreateName)},
      {"TUMBLER_PLAYER", record.size() > 0 ? record[0] : std::string()},
      {"TUMBLER_TOTAL", record.size() > 1 ? TrimBlanks(record[1]) : std::string()},
      {"TUMBLER_DATE", record.size() > 2 ? record[2] : std::string()},
      {"TUMBLER_NODE", std::to_string(caller.nodeNumber)},
  };
  std::string error;
  // The command's output goes nowhere, so a failure of it is the error log's line.
  const auto failed = [command](const std::string& how) {
    const std::string line = ErrorLogLine(0, loc::kEndHook) + " (end_hook \"" + command + "\": " + how + ")";
    platform::AppendLocked(platform::ResolvePath("LINTEL.ERR"), line + "\r\n");
  };
  if (!platform::StartDetached(command, env, error, failed)) TellSysop("end_hook \"" + command + "\": " + error);
}
