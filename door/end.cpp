// Not built yet.
#include "door/end.h"
#include <cstdlib>
void EndDoor(const std::string&) { std::abort(); }
void SetExitCode(int) {}
int ArrangedExitCode() { return 0; }
