#pragma once
#include <cstdint>

int32_t ClockSeconds();           // seconds after midnight, 0-86399
double DayFraction();             // the same to the microsecond
double SecondsSince(double start);  // seconds since a DayFraction, across midnight
void DelaySeconds(int16_t n);     // n x 18 ticks of 1/18.2 s
// The same wait, cut short by a local key.
void DelaySecondsOrKey(int16_t n);
void CheckTime(int32_t& mark);
