#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "public/exit_watch.h"

namespace {

// The launcher waits for output and exit in one poll only when the kernel
// gives it a descriptor for the exit; on this system it must, or every run
// quietly falls back to looking for the exit.
TEST(ExitWatch, BecomesReadableExactlyWhenTheChildExits) {
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    char c;
    ::close(gate[1]);
    (void)!::read(gate[0], &c, 1);  // until the parent lets it go
    ::_exit(3);
  }
  ::close(gate[0]);
  {
    pub::UniqueFd watch = pub::watchExit(pid);
    ASSERT_GE(watch.get(), 0);
    pollfd p{watch.get(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 50), 0) << "readable while the child still runs";
    ::close(gate[1]);
    EXPECT_EQ(::poll(&p, 1, 10000), 1);
    EXPECT_TRUE(p.revents & POLLIN);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), pid) << "readable before the child could be reaped";
  EXPECT_EQ(WEXITSTATUS(status), 3);
}

}  // namespace
