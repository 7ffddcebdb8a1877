// Not built yet.
#include "door/reset.h"
void ResetDoorState() {}
