#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <unistd.h>

#include <string>

#include "public/guard_watch.h"

// On Linux the watcher is its own small program, started by a process
// that shares this one's memory until it execs: this process pays for
// the start of a thread, not for a copy of its address space (a fork of
// the tool costs 150 to 250 µs where this costs about 20). Without the
// program beside the tool, it is a fork.
namespace pub {

namespace {

// Where the new process runs until its exec: a few stacks, each taken
// until the kernel clears its word at the exec (CLONE_CHILD_CLEARTID),
// so that a guard started while an earlier one is still on its way to its
// program takes another. Should the exec fail the process watches from
// the stack it is on, which then stays taken.
constexpr int Stacks = 8;
constexpr size_t StackSize = 16 * 1024;
alignas(16) unsigned char stacks[Stacks][StackSize];
pid_t stackTaken[Stacks];  // written by the kernel: an int the size of pid_t
static_assert(sizeof(pid_t) == sizeof(int), "the kernel clears an int");

struct WatcherStart {
  const char* program;
  int socket;
  int limit;
};
// What the new process reads, held for as long as it may need it.
WatcherStart starts[Stacks];

// Until its exec the new process also shares the C library's errno with
// the thread that started it, which goes on meanwhile: none of the calls
// it makes fails where it is used (close_range is there, checked first).
int becomeWatcher(void* arg) {
  const WatcherStart& start = *static_cast<const WatcherStart*>(arg);
  settleWatcher(start.socket, start.limit);
  char* const argv[] = {const_cast<char*>(WatcherProgram), nullptr};
  char* const env[] = {nullptr};
  ::execve(start.program, argv, env);
  watchGroups(STDIN_FILENO);
}

std::string directoryOfThisProgram() {
  char path[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  std::string text(path, static_cast<size_t>(n));
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? "" : text.substr(0, slash);
}

// The watcher's program: beside the tool (a build tree), or in the
// tool's private folder of its prefix (/usr/bin and
// /usr/lib/asset-collector); empty if neither is there.
const std::string& watcherProgram() {
  static const std::string found = [] {
    std::string dir = directoryOfThisProgram();
    if (dir.empty()) return std::string();
    for (std::string candidate : {dir + "/" + WatcherProgram, dir + "/../lib/asset-collector/" + WatcherProgram}) {
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::string();
  }();
  return found;
}

// A stack taken for a new start, or -1 when all are taken.
int takeStack() {
  for (int i = 0; i < Stacks; ++i) {
    pid_t expected = 0;
    if (__atomic_compare_exchange_n(&stackTaken[i], &expected, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) return i;
  }
  return -1;
}

// Linux 5.9 and later: an empty range closes nothing.
bool haveCloseRange() {
  static const bool have = ::close_range(~0U, ~0U, 0) == 0;
  return have;
}

}  // namespace

pid_t startWatcher(int socket, int limit) {
  const std::string& program = watcherProgram();
  int slot = program.empty() || !haveCloseRange() ? -1 : takeStack();
  if (slot < 0) return forkWatcher(socket, limit);
  starts[slot] = {program.c_str(), socket, limit};
  pid_t pid = ::clone(becomeWatcher, stacks[slot] + StackSize, CLONE_VM | CLONE_CHILD_CLEARTID | SIGCHLD, &starts[slot],
                      nullptr, nullptr, &stackTaken[slot]);
  if (pid < 0) __atomic_store_n(&stackTaken[slot], 0, __ATOMIC_RELEASE);
  return pid;
}

}  // namespace pub
