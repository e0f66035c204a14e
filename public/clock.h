#pragma once

#include <ctime>
#include <string>

namespace pub {

// "2026-12-20 14:03:09 Sunday": local time, English weekday whatever the locale.
std::string formatLocalTime(std::time_t when);

}  // namespace pub
