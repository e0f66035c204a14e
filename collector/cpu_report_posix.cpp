// Linked only into the benchmark build: reports the process's own CPU time,
// children excluded, on standard error when it ends.
#include <sys/resource.h>

#include <cstdio>

namespace {

struct CpuReport {
  ~CpuReport() {
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    long user = self.ru_utime.tv_sec * 1000000L + self.ru_utime.tv_usec;
    long sys = self.ru_stime.tv_sec * 1000000L + self.ru_stime.tv_usec;
    std::fprintf(stderr, "cpu-self-us: %ld user=%ld sys=%ld minflt=%ld\n", user + sys, user, sys, self.ru_minflt);
  }
} report;

}  // namespace
