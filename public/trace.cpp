/*
 * Turns each traced line into its written form and hands it to the sink; without a sink the line
 * is not even formatted.
 */
#include "public/trace.h"

#include "public/console.h"
#include "public/text.h"

namespace pub {

std::string traceLine(const std::string& line) {
  std::string shown = escapeControls(line);
  // Measured after escaping, where one control byte has become four.
  if (shown.size() > MaxTraceLine) {
    size_t keep = utf8Prefix(shown, MaxTraceLine);
    shown = shown.substr(0, keep) + "…(" + std::to_string(shown.size() - keep) + " bytes cut)";
  }
  return "asset-collector: " + shown + "\n";
}

Trace Trace::toStandardError(Deadline until) {
  return Trace([until](const std::string& line) { console::writeErr(line, until); });
}

void Trace::operator()(const std::string& line) const {
  if (out_) out_(traceLine(line));
}

}  // namespace pub
