// The option parser never crashes, and every outcome is a documented one.
#include <cstdlib>
#include <string>
#include <vector>

#include "collector/flags.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  args.push_back(current);
  std::string region, dept, name;
  std::vector<collector::StringFlag> flags = {{"region", "r", &region}, {"dept", "d", &dept}, {"name", "n", &name}};
  collector::FlagOutcome outcome = collector::parseFlags(flags, args);
  using Kind = collector::FlagOutcome::Kind;
  if (outcome.kind == Kind::Error) {
    const std::string& e = outcome.error;
    bool documented = e.rfind("bad flag syntax: -", 0) == 0 || e.rfind("flag provided but not defined: -", 0) == 0 ||
                      e.rfind("flag needs an argument: -", 0) == 0;
    if (!documented) std::abort();
  } else if (!outcome.error.empty()) {
    std::abort();
  }
  return 0;
}
