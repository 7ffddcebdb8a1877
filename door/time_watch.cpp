// Not built yet.
#include "door/time_watch.h"
int32_t ClockSeconds() { return 0; }
void DelaySeconds(int16_t) {}
void DelaySecondsOrKey(int16_t) {}
void CheckTime(int32_t&) {}
