#include <signal.h>

#include <string>
#include <vector>

#include "collector/collector.h"
#include "collector/settings.h"
#include "public/env.h"
#include "public/process.h"
#include "public/startup.h"

int main(int argc, char** argv) {
  // A reader that went away (`| head -c1`) must not end the job: the
  // records still go out. Children get the default action back.
  ::signal(SIGPIPE, SIG_IGN);
  pub::takeChargeOfChildren();
  pub::Startup();
  collector::readToolSettings();
  return collector::collectorMain(std::vector<std::string>(argv, argv + argc));
}
