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
  std::string path = child::locate(program);
  if (path.empty()) {
    result.err = Error("exec: \"" + program + "\": executable file not found in PATH");
    return result;
  }
  child::Running running;
  if (Error err = running.start(path, program, args, capture == Capture::OutputOnly)) {
    result.err = err;
    return result;
  }
  const Deadline deadline = earlier(secondsFromNow(limit.seconds), limit.until);
  if (!running.awaitExit(result.output, result.errorOutput, deadline)) {
    running.kill(child::Clock::now() + child::KillGrace);
    result.err = Error("timed out after " + std::to_string(limit.seconds) + " s");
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
  try {
    result.err = Error("cannot run " + program + ": " + why);
  } catch (...) {
    result.err = OutOfMemory;
  }
  return result;
}

}  // namespace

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
