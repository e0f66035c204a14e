#include <sanitizer/asan_interface.h>
#include <sched.h>
#include <signal.h>

#include <cstddef>

#include "public/start_child.h"

namespace pub {

namespace {

struct Start {
  void (*body)(void*);
  void* arg;
};

int run(void* start) {
  Start* s = static_cast<Start*>(start);
  s->body(s->arg);
  return 127;  // not reached: the body execs or exits
}

}  // namespace

pid_t startChild(void (*body)(void*), void* arg) {
  // The child runs on this stack of its own while this thread waits for
  // its exec (CLONE_VFORK), so a frame of this call serves: it outlives
  // the child's use of it. Enough for the libc calls it makes before exec.
  alignas(16) unsigned char stack[32 * 1024];
  Start start{body, arg};
  pid_t pid = ::clone(run, stack + sizeof stack, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  // What the address sanitizer marked of the child's frames on it is
  // this frame's again (nothing without the sanitizer).
  ASAN_UNPOISON_MEMORY_REGION(stack, sizeof stack);
  return pid;
}

}  // namespace pub
