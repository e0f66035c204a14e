#include <string>
#include <vector>

#include "collector/collector.h"
#include "public/env.h"

int main(int argc, char** argv) {
  pub::Startup();
  return collector::collectorMain(std::vector<std::string>(argv, argv + argc));
}
