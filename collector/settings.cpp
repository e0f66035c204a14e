/*
 * Keeps one process-wide copy of the tool's settings, starting from the build-time defaults;
 * readToolSettings replaces it whole, letting the environment override only the log endpoint.
 */
#include "collector/settings.h"

#include "build_config.h"
#include "public/env.h"

namespace collector {

ToolSettings builtInToolSettings() {
  return {COLLECTOR_DEFAULT_PROJECT_ADDRESS, COLLECTOR_DEFAULT_OFFDOMAIN_LOG_DAEMON};
}

ToolSettings& toolSettings() {
  static ToolSettings run = builtInToolSettings();
  return run;
}

void readToolSettings() {
  ToolSettings settings = builtInToolSettings();
  pub::overrideFromEnv(settings.offDomainLogDaemon, "COLLECTOR_OFFDOMAIN_LOG_DAEMON");
  toolSettings() = settings;
}

}  // namespace collector
