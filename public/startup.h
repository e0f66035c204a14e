#pragma once

#include <string>
#include <vector>

#include "public/run.h"

// The start-up of the support library: the process context from the run's
// settings, the settings not taken told in the trace, then the user's
// display name from the directory (a command, which may already write
// records).
namespace pub {

void Startup(Run& run, const std::vector<std::string>& notTaken) noexcept;

}  // namespace pub
