// The Windows command-line quoting: the line, read back by the C run-time's
// documented rules (written out here, apart from the quoting code), gives
// the same argument list.
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "public/cmdline_quote.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// How the Microsoft C run-time (2008 and later) splits a command line into
// argv[1..]: blanks separate outside quotes; 2n backslashes before a quote
// give n backslashes and the quote opens or closes quoting; 2n+1 give n and
// a literal quote; other backslashes are literal; "" inside quotes is a
// literal quote. argv[0] is read up to the first blank outside quotes.
std::vector<std::string> readCommandLine(const std::string& line) {
  size_t i = 0, n = line.size();
  for (bool quoted = false; i < n && (quoted || !blank(line[i])); ++i) {
    if (line[i] == '"') quoted = !quoted;
  }
  std::vector<std::string> args;
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) return args;
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !blank(line[i]))) {
      if (line[i] == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') ++slashes, ++i;
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) arg += '"', ++i;
        } else {
          arg.append(slashes, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg += line[i++];
      }
    }
    args.push_back(arg);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::vector<std::string> args = argumentsFromInput(data, size);
  if (readCommandLine(pub::joinWindowsCommandLine("powershell", args)) != args) std::abort();
  return 0;
}
