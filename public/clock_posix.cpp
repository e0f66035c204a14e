/*
 * Takes the current time through the C library's local time.
 */
#include "public/clock.h"

namespace pub {

std::string formatLocalTimeNow() { return formatLocalTime(std::time(nullptr)); }

}  // namespace pub
