// Not built yet.
#include "dropfile/kinds.h"
void ReadUsersSys() {}
void WriteUsersSys() {}
