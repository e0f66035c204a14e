/*
 * Formats local time as fixed-width numbers and an English weekday; the time_t form converts its
 * value and hands the fields to the other.
 */
#include "public/clock.h"

#include <cstdio>

namespace pub {

std::string formatLocalTime(const LocalTime& t) {
  static const char* const weekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  char buffer[64];
  // Brings any weekday into 0 to 6, so the table is never overrun: -1 gives 6, Saturday.
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d %s", t.year, t.month, t.day, t.hour, t.minute,
                t.second, weekdays[((t.weekday % 7) + 7) % 7]);
  return buffer;
}

std::string formatLocalTime(std::time_t when) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &when);
#else
  localtime_r(&when, &tm);
#endif
  return formatLocalTime(
      LocalTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday});
}

}  // namespace pub
