// Not built yet.
#include "door/start.h"
void StartDoor() {}
void DosVersion(int16_t& major, int16_t& minor) { major = 5; minor = 0; }
void SetCommandTail(const std::string&) {}
