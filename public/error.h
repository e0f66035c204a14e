#pragma once

#include <string>

namespace pub {

// The outcome of an operation that can fail: either no error (the default)
// or a failure carrying its text.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text) : failed_(true), text_(std::move(text)) {}

  explicit operator bool() const { return failed_; }
  const std::string& text() const { return text_; }

  friend bool operator==(const Error&, const Error&) = default;

 private:
  bool failed_ = false;
  std::string text_;
};

// An empty command line.
extern const Error Error_Null_Command;

// The operating system's text for an error code (errno on POSIX, a Win32 or
// Winsock code on Windows).
std::string osErrorText(int code);

}  // namespace pub
