// The option parser against a small model of the flag rules, written apart
// from it: the outcome, the error text and every parsed value agree.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "collector/flags.h"
#include "fuzz/fuzz_input.h"

namespace {

struct Model {
  collector::FlagOutcome::Kind kind = collector::FlagOutcome::Kind::Parsed;
  std::string error;
  std::map<std::string, std::string> values;
};

// One or two hyphens, a name that does not start with '-' or '=', and an
// optional "=value"; a name without "=" takes the next argument. A bare
// "--" ends the options, as does the first argument that is not an option.
Model model(const std::vector<std::string>& args) {
  using Kind = collector::FlagOutcome::Kind;
  Model m;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") return m;
    if (a.size() < 2 || a[0] != '-') return m;
    std::string body = a.substr(a.compare(0, 2, "--") == 0 ? 2 : 1);
    if (body.empty() || body[0] == '-' || body[0] == '=') return {Kind::Error, "bad flag syntax: " + a, m.values};
    size_t eq = body.find('=');
    std::string name = body.substr(0, eq);
    bool known = name == "region" || name == "dept" || name == "name";
    if (!known && (name == "h" || name == "help")) return {Kind::Help, "", m.values};
    if (!known) return {Kind::Error, "flag provided but not defined: -" + name, m.values};
    if (eq != std::string::npos) {
      m.values[name] = body.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      m.values[name] = args[++i];
    } else {
      return {Kind::Error, "flag needs an argument: -" + name, m.values};
    }
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::vector<std::string> args = argumentsFromInput(data, size);
  std::string region, dept, name;
  std::vector<collector::StringFlag> flags = {{"region", "r", &region}, {"dept", "d", &dept}, {"name", "n", &name}};
  collector::FlagOutcome outcome = collector::parseFlags(flags, args);
  Model expected = model(args);
  if (outcome.kind != expected.kind || outcome.error != expected.error) std::abort();
  if (outcome.kind == collector::FlagOutcome::Kind::Parsed) {
    if (region != expected.values["region"] || dept != expected.values["dept"] || name != expected.values["name"]) {
      std::abort();
    }
  }
  return 0;
}
