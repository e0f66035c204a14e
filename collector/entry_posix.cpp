#include <signal.h>

#include <string>
#include <vector>

#include "collector/collector.h"
#include "public/process.h"
#include "public/run.h"
#include "public/startup.h"

int main(int argc, char** argv) {
  // A reader that went away (`| head -c1`) must not end the job: the
  // records still go out. Children get the default action back.
  ::signal(SIGPIPE, SIG_IGN);
  pub::takeChargeOfChildren();
  pub::SettingsRead read = pub::settingsFromEnvironment();
  pub::Run run(std::move(read.settings));
  pub::Startup(run, read.notTaken);
  return collector::collectorMain(run, std::vector<std::string>(argv, argv + argc));
}
