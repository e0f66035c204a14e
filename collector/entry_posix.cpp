#include <signal.h>

#include <string>
#include <vector>

#include "collector/collector.h"
#include "public/console.h"
#include "public/process.h"
#include "public/run.h"
#include "public/startup.h"

int main(int argc, char** argv) {
  // Standard streams the caller closed are the null device, before any
  // descriptor is made: the watcher's socket would otherwise become one of
  // them, and the trace's lines would be written into it.
  pub::openClosedStandardStreams();
  // A reader that went away (`| head -c1`) must not end the job, nor
  // standard output past the file size limit (RLIMIT_FSIZE): the records
  // still go out. Children get the default actions back.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  pub::takeChargeOfChildren();
  try {
    pub::SettingsRead read = pub::settingsFromEnvironment();
    pub::Run run(std::move(read.settings));
    pub::Startup(run, read.notTaken);
    return collector::collectorMain(run, std::vector<std::string>(argv, argv + argc));
  } catch (...) {
    // Not even the run's settings fit in memory: no job, and no crash.
    pub::console::writeErr("asset-collector: out of memory\n", pub::NoDeadline);
    return 1;
  }
}
