// The clock as the door reads and writes it: the time of day and its fields' texts.
#pragma once
#include <cstdint>
#include <string>

#include "platform/system.h"

int32_t ClockSeconds();             // seconds after midnight, 0-86399
double DayFraction();               // the same to the microsecond
double SecondsSince(double start);  // seconds since a DayFraction, across midnight

// A moment of the clock as the door's fields and screens write it.
std::string ClockHhMm(const platform::LocalTime& t);  // "09:05"
// "12-20-94"; the year's last two digits.
std::string ClockMmDdYy(const platform::LocalTime& t, const std::string& separator = "-");
int MinuteOfDay(const platform::LocalTime& t);  // minutes after midnight
int SecondOfDay(const platform::LocalTime& t);  // seconds after midnight
