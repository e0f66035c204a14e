#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "public/error.h"

// Runs a program found on the search path with an argument list, never
// through a shell. The child reads from the null device, inherits nothing
// but its three standard streams and an environment without the secrets,
// and is killed with everything it started after ChildTimeoutSeconds
// ("timed out after N s").
namespace pub {

enum class Capture {
  Combined,    // standard output and standard error into one pipe, in order
  OutputOnly,  // standard output; standard error goes to the null device
};

// At most this much of a child's output is kept; the rest is read and
// dropped, so that the child never blocks on a full pipe.
constexpr size_t MaxChildOutput = size_t{1} << 20;

// Appends what still fits under MaxChildOutput.
inline void appendKept(std::string& output, const char* data, size_t size) {
  size_t room = MaxChildOutput - std::min(MaxChildOutput, output.size());
  output.append(data, std::min(room, size));
}

struct ProcessResult {
  std::string output;  // whatever was captured (up to MaxChildOutput), also on failure
  Error err;           // "exit status N", "timed out after N s", or why the program could not start
  bool timedOut = false;
};

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args, Capture capture);

}  // namespace pub
