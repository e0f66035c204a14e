#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "public/error.h"

// The platform half of the launcher: where a program is, and the life of
// one child (start, read and wait, kill). The shared half in process.cpp
// owns the deadline, the texts and the exit status.
namespace pub {
class ChildGuard;
}  // namespace pub

namespace pub::child {

using Clock = std::chrono::steady_clock;

// How long a killed child may take to go. A child stuck in the kernel (a
// hung network mount) can outlast it: it is then given up, neither waited
// for nor signalled again.
constexpr std::chrono::seconds KillGrace(5);

// Where `program` is: a name with a folder as it is, when it names a file;
// otherwise the first match in the absolute folders of PATH (then, on
// Windows, the system's own copy). "" when there is none.
std::string locate(const std::string& program);
// Why a program named by its path cannot run ("permission denied", "no
// such file or directory", "not a regular file").
std::string whyNotRunnable(const std::string& path);

struct Ending {
  unsigned long code = 0;  // the exit status, when the child exited
  std::string signal;      // or the name of the signal that ended it
};

class Running {
 public:
  // `guard` (or none) is told of the child while it runs.
  explicit Running(ChildGuard* guard);
  // A child still running is killed with everything it started.
  ~Running();
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

  // Starts the program found at `path`, its standard error into the same
  // pipe as its output or (`errorsApart`) a pipe of its own; the error says
  // why it could not start.
  Error start(const std::string& path, const std::string& program, const std::vector<std::string>& args,
              bool errorsApart);
  // Reads what comes (each up to its cap) until the child has exited or
  // `deadline` has passed; true once it has exited, all that it left in
  // the pipes read and what it left running killed.
  bool awaitExit(std::string& outText, std::string& errText, Clock::time_point deadline);
  // Kills the child and everything it started; waits for it until `until`,
  // then gives it up. Once is enough: later calls do nothing.
  void kill(Clock::time_point until);
  // After awaitExit has returned true.
  Ending ending() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace pub::child
