#include "public/process.h"

#include <new>

#include "public/child.h"

namespace pub {

namespace {

// Fits the short-string buffer: copying it allocates nothing.
const Error OutOfMemory("out of memory");

ProcessResult run(const std::string& program, const std::vector<std::string>& args, Capture capture,
                  const ChildLimit& limit) {
  ProcessResult result;
  if (limit.runSpent()) {
    result.err = Error(limit.spentText());
    result.timedOut = result.skipped = true;
    return result;
  }
  std::string path = child::locate(program);
  if (path.empty()) {
    // A program named by its path (/bin/sh) is not searched for: say why
    // it cannot run.
    bool named = program.find('/') != std::string::npos;
    result.err = Error("exec: \"" + program + "\": " +
                       (named ? child::whyNotRunnable(program) : std::string("executable file not found in PATH")));
    return result;
  }
  child::Running running(limit.guard);
  if (Error err = running.start(path, program, args, capture == Capture::OutputOnly)) {
    result.err = err;
    return result;
  }
  // Its own limit is its time-out; the run's is told apart.
  const Deadline own = secondsFromNow(limit.seconds);
  if (!running.awaitExit(result.output, result.errorOutput, earlier(own, limit.runEnds))) {
    running.kill(child::Clock::now() + child::KillGrace);
    result.err =
        Error(limit.runEnds < own ? "timed out: the run's limit of " + std::to_string(limit.runSeconds) + " s is spent"
                                  : "timed out after " + std::to_string(limit.seconds) + " s");
    result.timedOut = true;
    return result;
  }
  child::Ending ending = running.ending();
  if (!ending.signal.empty()) {
    result.err = Error("signal: " + ending.signal);
  } else if (ending.code != 0) {
    result.err = Error("exit status " + std::to_string(ending.code));
  }
  return result;
}

// The child, if one was started, was killed on the way out; what was read
// is lost with the memory it needed.
ProcessResult failed(const std::string& program, const char* why) noexcept {
  ProcessResult result;
  // Joining the text can throw again, which would end the process in a noexcept function.
  try {
    result.err = Error("cannot run " + program + ": " + why);
  } catch (...) {
    result.err = OutOfMemory;
  }
  return result;
}

}  // namespace

std::string ChildLimit::spentText() const {
  return "skipped: the run's limit of " + std::to_string(runSeconds) + " s is spent";
}

std::string ChildLimit::notRunText() const {
  if (runSpent()) return spentText();
  return afterTimeOut ? "skipped after an earlier time-out" : "";
}

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args, Capture capture,
                         const ChildLimit& limit) noexcept {
  try {
    return run(program, args, capture, limit);
  } catch (const std::bad_alloc&) {
    return failed(program, "out of memory");
  } catch (const std::exception& e) {
    return failed(program, e.what());
  } catch (...) {
    return failed(program, "unknown failure");
  }
}

}  // namespace pub
