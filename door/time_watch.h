#pragma once
#include <cstdint>
#include <string>

#include "platform/system.h"

int32_t ClockSeconds();           // seconds after midnight, 0-86399
double DayFraction();             // the same to the microsecond
double SecondsSince(double start);  // seconds since a DayFraction, across midnight
void DelaySeconds(int16_t n);     // n x 18 ticks of 1/18.2 s
// The same wait, cut short by a local key.
void DelaySecondsOrKey(int16_t n);
void CheckTime(int32_t& mark);

// The idle seconds in which CheckTime closes and reopens the line (the ends count).
struct IdleWindow {
  int32_t from, to;
};
constexpr IdleWindow kReopenWindows[] = {{50, 55}, {110, 115}};
bool InReopenWindow(int32_t idleSeconds);

// A moment of the clock as the door's fields and screens write it.
std::string ClockHhMm(const platform::LocalTime& t);  // "09:05"
// "12-20-94"; the year's last two digits.
std::string ClockMmDdYy(const platform::LocalTime& t, const std::string& separator = "-");
int MinuteOfDay(const platform::LocalTime& t);  // minutes after midnight
int SecondOfDay(const platform::LocalTime& t);  // seconds after midnight
