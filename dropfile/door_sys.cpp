// Not built yet.
#include "dropfile/kinds.h"
void ReadDoorSys() {}
void WriteDoorSys() {}
