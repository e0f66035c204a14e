#include <sys/syscall.h>
#include <unistd.h>

#include "public/exit_watch.h"

namespace pub {

// A pidfd (Linux 5.3 and later). An older kernel answers ENOSYS and the
// caller falls back to looking.
ExitWatch::ExitWatch(pid_t pid) {
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) fd_ = static_cast<int>(fd);
}

}  // namespace pub
