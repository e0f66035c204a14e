#pragma once

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "public/fd_posix.h"

// The child guard's watcher: a process in a process group of its own (out
// of a kill of the tool's), its socket on standard input and nothing else
// open, every signal held, that keeps the last group it was told of and,
// once the socket reaches its end (the tool is gone, however it went),
// kills that group. Each group arrives as one binary number; a child writes
// its own group into the tool's end of the socket before it becomes its
// program, so that no child ever runs unwatched. It calls only read, kill
// and _exit: what a fork of a process with threads may call.
namespace pub {

using GroupMessage = std::int64_t;

[[noreturn]] inline void watchGroups(int socket) {
  GroupMessage group = 0, next = 0;
  size_t have = 0;
  for (;;) {
    ssize_t n = ::read(socket, reinterpret_cast<char*>(&next) + have, sizeof next - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
    if (have == sizeof next) {
      group = next;
      have = 0;
    }
  }
  if (group > 0) ::kill(static_cast<pid_t>(-group), SIGKILL);
  ::_exit(0);
}

// A new watcher's first steps, in its own process: a group of its own, and
// its socket on standard input with nothing else open (the tool's end of
// it above all, whose closing is the sign, and the caller's streams, which
// it would keep open past the tool's end). `limit` as for closeFrom.
inline void settleWatcher(int socket, int limit) {
  ::setpgid(0, 0);
  ::dup2(socket, STDIN_FILENO);
  closeFrom(STDOUT_FILENO, limit);
}

// Starts the watcher on `socket`, its end, with this thread's signal mask
// (the caller holds every signal): its pid, or -1. `limit` is the
// descriptor table's size, for a system without close_range.
pid_t startWatcher(int socket, int limit);

// The same by fork: a copy of this process that runs no program.
pid_t forkWatcher(int socket, int limit);

// The watcher's own program, beside the tool (a build tree) or in
// ../lib/asset-collector from it (installed), by this name in either place.
inline constexpr const char* WatcherProgram = "asset-collector-guard";

}  // namespace pub
