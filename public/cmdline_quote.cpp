/*
 * Builds a Windows command line by quoting the program and each argument on its own, then joining
 * them with single blanks.
 */
#include "public/cmdline_quote.h"

namespace pub {

std::string quoteWindowsArgument(const std::string& arg) {
  if (arg.empty()) return "\"\"";
  bool needsBackslash = arg.find_first_of("\"\\") != std::string::npos;
  bool hasSpace = arg.find_first_of(" \t") != std::string::npos;
  if (!needsBackslash && !hasSpace) return arg;
  if (!needsBackslash) return "\"" + arg + "\"";
  std::string out;
  if (hasSpace) out += '"';
  size_t slashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++slashes;
    } else {
      // The run of backslashes is already copied, so adding one more than its length gives 2n+1:
      // one backslash and a quote become three and the quote.
      if (c == '"') out.append(slashes + 1, '\\');
      slashes = 0;
    }
    out += c;
  }
  if (hasSpace) {
    // Doubled, or the last backslash would escape the closing quote.
    out.append(slashes, '\\');
    out += '"';
  }
  return out;
}

std::string joinWindowsCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::string line = quoteWindowsArgument(program);
  for (const std::string& arg : args) line += " " + quoteWindowsArgument(arg);
  return line;
}

}  // namespace pub
