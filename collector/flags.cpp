/*
 * Turns command-line arguments into values written straight through the pointer each flag carries,
 * and lays out the help text from the same kind of list. The parser walks left to right, so a
 * repeated option keeps its last value, and values stored before an error stay stored. Nothing is
 * printed here; the caller acts on the outcome's kind.
 */
#include "collector/flags.h"

#include <algorithm>

namespace collector {

namespace {

FlagOutcome failure(std::string text) { return {FlagOutcome::Kind::Error, std::move(text)}; }

}  // namespace

FlagOutcome parseFlags(const std::vector<StringFlag>& flags, const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;
    size_t hyphens = 1;
    if (arg[1] == '-') {
      hyphens = 2;
      if (arg.size() == 2) break;  // "--" ends the options and is consumed
    }
    std::string name = arg.substr(hyphens);
    if (name.empty() || name[0] == '-' || name[0] == '=') return failure("bad flag syntax: " + arg);
    std::string value;
    bool hasValue = false;
    // Only the first equals sign splits: "-name=a=b" gives the value "a=b", and "-name=" an empty
    // one.
    size_t equals = name.find('=', 1);
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    auto flag = std::find_if(flags.begin(), flags.end(), [&](const StringFlag& f) { return f.name == name; });
    if (flag == flags.end()) {
      if (name == "h" || name == "help") return {FlagOutcome::Kind::Help, ""};
      return failure("flag provided but not defined: -" + name);
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + name);
      // The next argument is taken whatever it looks like: "-name -dept" sets name to "-dept".
      value = args[++i];
    }
    *flag->value = value;
  }
  return {};
}

std::string usageText(const std::string& program, std::vector<StringFlag> flags) {
  std::sort(flags.begin(), flags.end(), [](const StringFlag& a, const StringFlag& b) { return a.name < b.name; });
  std::string text = "Usage of " + program + ":\n";
  for (const StringFlag& flag : flags) text += "  -" + flag.name + " string\n    \t" + flag.usage + "\n";
  return text;
}

}  // namespace collector
