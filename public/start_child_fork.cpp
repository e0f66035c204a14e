#include <unistd.h>

#include "public/start_child.h"

namespace pub {

pid_t startChild(void (*body)(void*), void* arg) {
  pid_t pid = ::fork();
  if (pid == 0) {
    body(arg);
    ::_exit(127);  // not reached: the body execs or exits
  }
  return pid;
}

}  // namespace pub
