// Not built yet.
#include "dropfile/kinds.h"
void ReadDorInfo() {}
void WriteDorInfo() {}
