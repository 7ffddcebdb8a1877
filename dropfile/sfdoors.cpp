// Not built yet.
#include "dropfile/kinds.h"
void ReadSfDoors() {}
void WriteSfDoors() {}
