#include <string>

#include "door/start.h"
#include "game/game.h"
#include "platform/system.h"

int main(int argc, char** argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  SetCommandTail(tail);
  try {
    RunTumbler();
  } catch (const platform::ProgramExit& e) {
    return e.code;
  }
}
