// Not built yet.
#include "door/errors.h"
#include "dropfile/kinds.h"
void ReadDoor32Sys() { ReportError(53, 140); }
