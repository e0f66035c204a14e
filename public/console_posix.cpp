#include <unistd.h>

#include <cerrno>

#include "public/console.h"

namespace pub::console {

namespace {

void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void writeOut(std::string_view text) { writeAll(STDOUT_FILENO, text); }
void writeErr(std::string_view text) { writeAll(STDERR_FILENO, text); }
bool stdoutIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }
bool enableEscapes() { return true; }
void restoreConsole() {}
void waitBeforeClosing() {}

}  // namespace pub::console
