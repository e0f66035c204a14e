/*
 * Writes to the standard streams through one loop that copes with short writes, interruptions and
 * full non-blocking descriptors. Only a full descriptor leads to a wait, so the deadline is not
 * looked at while writes succeed.
 */
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "public/console.h"

namespace pub::console {

namespace {

// Whether `fd` has room before `until`.
bool roomBy(int fd, Deadline until) {
  for (;;) {
    // Without a deadline, poll is simply repeated in rounds of a minute; a round that times out
    // goes back to the top, where the time left is worked out anew.
    long long left = 60000;
    if (until != NoDeadline) {
      left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) return false;
    }
    pollfd p{fd, POLLOUT, 0};
    int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 60000)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return false;
    // An error or hang-up also wakes poll; without POLLOUT it counts as no room, and the writer
    // stops.
    if (rc > 0) return (p.revents & POLLOUT) != 0;
  }
}

void writeAll(int fd, std::string_view text, Deadline until) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!roomBy(fd, until)) return;
      continue;
    }
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void writeOut(std::string_view text, Deadline until) { writeAll(STDOUT_FILENO, text, until); }
void writeErr(std::string_view text, Deadline until) { writeAll(STDERR_FILENO, text, until); }
bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool enableEscapes() { return true; }
void restoreConsole() {}
void waitBeforeClosing() {}

}  // namespace pub::console
