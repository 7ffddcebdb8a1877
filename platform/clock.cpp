#include "platform/clock.h"

#include "base/text.h"

double DayFraction() {
  platform::LocalTime t = platform::Sys().Now();
  return t.hour * 3600.0 + t.minute * 60.0 + t.second + t.micros / 1e6;
}

double SecondsSince(double start) {
  double d = DayFraction() - start;
  return d < 0 ? d + 86400.0 : d;
}

int32_t ClockSeconds() { return SecondOfDay(platform::Sys().Now()); }

std::string ClockHhMm(const platform::LocalTime& t) { return TwoDigits(t.hour) + ":" + TwoDigits(t.minute); }

std::string ClockMmDdYy(const platform::LocalTime& t, const std::string& separator) {
  return TwoDigits(t.month) + separator + TwoDigits(t.day) + separator + TwoDigits(t.year);
}

int MinuteOfDay(const platform::LocalTime& t) { return t.hour * 60 + t.minute; }

int SecondOfDay(const platform::LocalTime& t) { return MinuteOfDay(t) * 60 + t.second; }
