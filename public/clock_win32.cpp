#include <windows.h>

#include "public/clock.h"

namespace pub {

// GetLocalTime follows the machine's time-zone setting; the C run-time's
// localtime would honour a stray TZ variable instead.
std::string formatLocalTimeNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return formatLocalTime(
      LocalTime{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wDayOfWeek});
}

}  // namespace pub
