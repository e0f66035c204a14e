#include "public/trace.h"

#include "public/console.h"
#include "public/text.h"

namespace pub {

std::string traceLine(const std::string& line) { return "asset-collector: " + escapeControls(line) + "\n"; }

Trace Trace::toStandardError() {
  return Trace([](const std::string& line) { console::writeErr(line); });
}

void Trace::operator()(const std::string& line) const {
  if (out_) out_(traceLine(line));
}

}  // namespace pub
