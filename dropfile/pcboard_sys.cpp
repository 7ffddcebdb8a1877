// Not built yet.
#include "dropfile/kinds.h"
void ReadPcboardSys() {}
void WritePcboardSys() {}
