#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "public/deadline.h"

// The run's trace (COLLECTOR_TRACE): where records go, what could not be
// delivered, each alert's outcome and each setting not taken, one line
// each on standard error.
namespace pub {

class Trace {
 public:
  // Off: nothing is written.
  Trace() = default;
  // Each line goes to `out`, as it would be written.
  explicit Trace(std::function<void(const std::string&)> out) : out_(std::move(out)) {}
  // On: "asset-collector: " and the line on standard error, written by
  // `until` (the run's end).
  static Trace toStandardError(Deadline until);

  bool on() const { return static_cast<bool>(out_); }
  // What others wrote (a reply, an error text) is shown with its control
  // characters escaped.
  void operator()(const std::string& line) const;

 private:
  std::function<void(const std::string&)> out_;
};

// A trace line's text is cut after this many bytes: a reply's errmsg can be
// a mebibyte.
constexpr size_t MaxTraceLine = 4000;
// A trace line as it is written: control characters as \xHH, and at most
// MaxTraceLine bytes of text, then "…(N bytes cut)".
std::string traceLine(const std::string& line);

}  // namespace pub
