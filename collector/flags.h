#pragma once

#include <string>
#include <vector>

// The option conventions of the tool: -name value, -name=value, --name
// value, --name=value; parsing stops at the first non-option or after "--".
namespace collector {

struct StringFlag {
  std::string name;
  std::string usage;
  std::string* value;
};

struct FlagOutcome {
  enum class Kind { Parsed, Help, Error } kind = Kind::Parsed;
  std::string error;  // the error line, without its line end
};

FlagOutcome parseFlags(const std::vector<StringFlag>& flags, const std::vector<std::string>& args);

// "Usage of PROGRAM:" and one entry per flag, in name order.
std::string usageText(const std::string& program, std::vector<StringFlag> flags);

}  // namespace collector
