#pragma once

#include <string>

// The tool's own settings, beside the library's: filled once at start-up.
namespace collector {

struct ToolSettings {
  // COLLECTOR_PROJECT_ADDRESS, at build time only: shown on the banner.
  std::string projectAddress;
  // COLLECTOR_OFFDOMAIN_LOG_DAEMON: the endpoint basicInfo switches to off
  // the domain.
  std::string offDomainLogDaemon;
};

// The build-time defaults.
ToolSettings builtInToolSettings();
// This run's; readToolSettings applies the environment's overrides.
ToolSettings& toolSettings();
void readToolSettings();

}  // namespace collector
