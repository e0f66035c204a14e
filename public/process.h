#pragma once

#include <string>
#include <vector>

#include "public/error.h"

// Runs a program found on the search path with an argument list, never
// through a shell. The child reads from the null device and inherits
// nothing but its three standard streams.
namespace pub {

enum class Capture {
  Combined,    // standard output and standard error into one pipe, in order
  OutputOnly,  // standard output; standard error goes to the null device
};

struct ProcessResult {
  std::string output;  // whatever was captured, also on failure
  Error err;           // "exit status N", or why the program could not start
};

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args, Capture capture);

}  // namespace pub
