#include "app/commands.h"

#include "game/scores_out.h"
#include "game/upkeep.h"

namespace {

constexpr SysopCommand kCommands[] = {
    {"scores", RunScoresCommand, StreamScoresCommand},
    {"compact", RunCompactCommand, nullptr},
    {"reset", RunResetCommand, nullptr},
};

}  // namespace

const SysopCommand* FindSysopCommand(const std::string& word) {
  for (const SysopCommand& c : kCommands)
    if (word == c.name) return &c;
  return nullptr;
}
