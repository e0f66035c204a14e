#include <sys/syscall.h>
#include <unistd.h>

#include "public/exit_watch.h"

namespace pub {

// A pidfd (Linux 5.3 and later). An older kernel answers ENOSYS and the
// caller falls back to looking.
UniqueFd watchExit(pid_t pid) {
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return UniqueFd(fd >= 0 ? static_cast<int>(fd) : -1);
}

}  // namespace pub
