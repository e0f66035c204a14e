#pragma once

#include <chrono>

namespace pub {

using Clock = std::chrono::steady_clock;
// When something (an exchange, an alert, a step, the whole run) must be over.
using Deadline = Clock::time_point;

// No limit.
inline constexpr Deadline NoDeadline = Deadline::max();

// `seconds` from now.
inline Deadline secondsFromNow(long seconds) { return Clock::now() + std::chrono::seconds(seconds); }

// The earlier of two.
inline Deadline earlier(Deadline a, Deadline b) { return a < b ? a : b; }

// Whether it has passed.
inline bool passed(Deadline deadline) { return deadline != NoDeadline && Clock::now() >= deadline; }

}  // namespace pub
