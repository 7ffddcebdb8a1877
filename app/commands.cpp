#include "app/commands.h"

#include "game/scores_out.h"
#include "game/upkeep.h"

namespace {

constexpr SysopCommand kCommands[] = {
    {"scores", RunScoresCommand},
    {"compact", RunCompactCommand},
    {"reset", RunResetCommand},
};

}  // namespace

const SysopCommand* FindSysopCommand(const std::string& word) {
  for (const SysopCommand& c : kCommands)
    if (word == c.name) return &c;
  return nullptr;
}
