// Not built yet.
#include "dropfile/kinds.h"
void ReadCallInfo() {}
void WriteCallInfo() {}
