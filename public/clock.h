#pragma once

#include <ctime>
#include <string>

namespace pub {

// The calendar fields of a local time.
struct LocalTime {
  int year, month, day, hour, minute, second;
  int weekday;  // 0 = Sunday
};

// "2026-12-20 14:03:09 Sunday": English weekday whatever the locale.
std::string formatLocalTime(const LocalTime& time);
// The same for a time_t, through the C library's local time.
std::string formatLocalTime(std::time_t when);
// Now, as the system keeps local time: on Windows its own time-zone
// setting, never a TZ variable that developer tools leave behind.
std::string formatLocalTimeNow();

}  // namespace pub
