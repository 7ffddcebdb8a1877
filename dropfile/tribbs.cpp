// Not built yet.
#include "dropfile/kinds.h"
void ReadTriBbs() {}
void WriteTriBbs() {}
