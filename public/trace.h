#pragma once

#include <functional>
#include <string>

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
  // On: "asset-collector: " and the line on standard error.
  static Trace toStandardError();

  bool on() const { return static_cast<bool>(out_); }
  // What others wrote (a reply, an error text) is shown with its control
  // characters escaped.
  void operator()(const std::string& line) const;

 private:
  std::function<void(const std::string&)> out_;
};

// A trace line as it is written: control characters as \xHH.
std::string traceLine(const std::string& line);

}  // namespace pub
