#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collector/information.h"
#include "public/run.h"

namespace collector {

// Picks the log endpoint off the domain and prints the banner.
void basicInfo(pub::Run& run);

// Reads the options into a new record, or gives the exit status with which
// the process ends (0 for help, 2 for bad options, -1 for missing values).
struct ParsedFlags {
  std::optional<information> info;
  int exitStatus = 0;
};
ParsedFlags parseFlag(const std::vector<std::string>& argv, pub::Deadline until = pub::NoDeadline);

// An empty computer name becomes the first discovered address.
void envCheck(const std::string& firstAddress);

// The whole job after the support library's start-up; the exit status.
// Nothing escapes it: a step that fails by an exception (out of memory)
// leaves a record and the rest of the job goes on where it can.
int collectorMain(pub::Run& run, const std::vector<std::string>& argv) noexcept;

}  // namespace collector
