#pragma once

#include <sys/types.h>
#include <unistd.h>

namespace pub {

// A descriptor that poll() reports readable once the child `pid` has exited,
// so that a wait for both its output and its exit is one blocking call. Where
// the system offers none (or refuses one), `fd()` is -1 and the caller looks
// for the exit itself.
class ExitWatch {
 public:
  explicit ExitWatch(pid_t pid);
  ExitWatch(const ExitWatch&) = delete;
  ExitWatch& operator=(const ExitWatch&) = delete;
  ~ExitWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};

}  // namespace pub
