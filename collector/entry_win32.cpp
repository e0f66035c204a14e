#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "collector/collector.h"
#include "public/env.h"
#include "public/wide_win32.h"

// UTF-16 arguments: the narrow argv of the C run-time is in the ANSI code
// page, which cannot hold 宁波.
int wmain(int argc, wchar_t** argv) {
  // A line ends in a bare line feed here as on every other platform.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) args.push_back(pub::narrow(argv[i]));
  pub::Startup();
  return collector::collectorMain(args);
}
