#pragma once

#include <sys/types.h>

namespace pub {

// Starts a process that runs `body(arg)`, which must end by exec or _exit
// and call only what is safe between fork and exec. Returns its pid, or -1
// with errno set. Where the system allows (Linux), the new process shares
// this one's memory until it execs, and this call returns only then: what
// `body` reads from the caller's memory stays valid, and starting costs no
// copy of the address space. Elsewhere it is a fork.
pid_t startChild(void (*body)(void*), void* arg);

}  // namespace pub
