#pragma once

#include <sys/types.h>

#include "public/fd_posix.h"

namespace pub {

// A descriptor that poll() reports readable once the child `pid` has exited,
// so that a wait for both its output and its exit is one blocking call. Where
// the system offers none (or refuses one), it holds -1 and the caller looks
// for the exit itself.
UniqueFd watchExit(pid_t pid);

}  // namespace pub
