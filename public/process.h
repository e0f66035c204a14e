#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "public/deadline.h"
#include "public/error.h"

// Runs a program found on the search path with an argument list, never
// through a shell. The child reads from the null device, inherits nothing
// but its three standard streams and an environment without the secrets,
// and is killed with everything it started when its time is up ("timed out
// after N s"), or when it exits and leaves helpers behind.
namespace pub {

enum class Capture {
  Combined,    // standard output and standard error into one pipe, in order
  OutputOnly,  // standard output; standard error apart, in errorOutput
};

// At most this much of a child's output is kept; the rest is read and
// dropped, so that the child never blocks on a full pipe.
constexpr size_t MaxChildOutput = size_t{1} << 20;
// Of standard error kept apart, only the start is wanted.
constexpr size_t MaxChildErrorOutput = size_t{64} << 10;

// Appends what still fits under `limit`.
inline void appendKept(std::string& output, const char* data, size_t size, size_t limit = MaxChildOutput) {
  size_t room = limit - std::min(limit, output.size());
  output.append(data, std::min(room, size));
}

struct ProcessResult {
  std::string output;       // whatever was captured (up to MaxChildOutput), also on failure
  std::string errorOutput;  // standard error with Capture::OutputOnly (up to MaxChildErrorOutput)
  // "exit status N", "signal: NAME", "timed out after N s", "timed out: the
  // run's limit of N s is spent", "skipped: the run's limit of N s is
  // spent", or why the program could not start
  Error err;
  bool timedOut = false;  // it ran out of time, or the run's was spent before it started
  bool skipped = false;   // not started: the run's time was spent
};

// Ends the running child and everything it started when this process
// dies, however it dies: by SIGKILL, by a kill of its caller's whole
// process group, by the OOM killer (POSIX: a small watcher in a process
// group of its own, which kills the running child's group once a socket
// only this process holds reaches its end). Nothing to do on Windows, where
// a child's job is killed when this process ends. One per run.
class ChildGuard {
 public:
  ChildGuard();
  ~ChildGuard();
  ChildGuard(const ChildGuard&) = delete;
  ChildGuard& operator=(const ChildGuard&) = delete;
  // The process group of the child now running; 0 before it starts and
  // once there is none. The first call starts the watcher.
  void watch(long group) noexcept;
  // The socket a child writes its own group into before it becomes its
  // program (POSIX; -1 where there is no watcher). Starts the watcher.
  int childSocket() noexcept;
  // Starts the watcher now, if it has not started: why it could not, the
  // first time (empty once it runs, and on every later call).
  Error start() noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// How long a child may run, and whether it may start at all.
struct ChildLimit {
  long seconds = 60;              // its own limit (COLLECTOR_CHILD_TIMEOUT)
  Deadline runEnds = NoDeadline;  // the run's: no child starts after it, none runs past it
  long runSeconds = 0;            // that limit, for the texts
  ChildGuard* guard = nullptr;    // ends the child if this process dies
  // An earlier query of the same step timed out: the next would most
  // likely hang as long, so it is not started.
  bool afterTimeOut = false;

  bool runSpent() const { return passed(runEnds); }
  // "skipped: the run's limit of N s is spent"
  std::string spentText() const;
  // Why a query under this limit is not started ("" when it may be): the
  // run's time is spent, or an earlier one timed out.
  std::string notRunText() const;
};

// Never throws: running out of memory is a failure of the run like any other.
ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args, Capture capture,
                         const ChildLimit& limit) noexcept;

// At start: whatever the caller's signal dispositions, the launcher sees
// its children exit (SIGCHLD back to its default), and a run ended by
// SIGTERM, SIGINT or SIGHUP takes its running child and everything that
// child started with it, then ends by the same signal. A signal the caller
// ignores stays ignored. Nothing to do on Windows, where a child's job is
// killed when this process ends, however it ends.
void takeChargeOfChildren();
// At start, POSIX: each of the standard streams that is closed is opened
// on the null device.
void openClosedStandardStreams();

}  // namespace pub
