// Joining the pieces of a command line with single blanks gives it back.
#include <cstdlib>
#include <string>

#include "public/win.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  pub::CommandParts parts = pub::splitCommandLine(line);
  if (line.empty()) {
    if (!parts.err || parts.err.text() != "NULL COMMAND") std::abort();
    return 0;
  }
  if (parts.err) std::abort();
  std::string joined = parts.app;
  bool hasBlank = line.find(' ') != std::string::npos;
  // Empty pieces count: "a " must give the app "a" and one empty argument, and "a  b" the
  // arguments "" and "b". Dropping them would lose blanks in the join below.
  if (hasBlank != !parts.appargs.empty()) std::abort();
  for (const std::string& arg : parts.appargs) {
    if (arg.find(' ') != std::string::npos) std::abort();
    joined += " " + arg;
  }
  // With no blank inside a piece, only one split can join back to the line.
  if (joined != line || parts.app.find(' ') != std::string::npos) std::abort();
  return 0;
}
