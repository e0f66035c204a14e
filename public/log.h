#pragma once

#include <concepts>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "public/error.h"
#include "public/record_origin.h"

namespace pub {

// One log record; its JSON form is the log daemon's wire format.
struct logs {
  std::string Time;
  std::string Hook;
  std::string Version;
  std::string Host;
  std::string Level;
  std::string MsgType;
  std::string Message;
};

#if defined(__cpp_lib_source_location)
using SourceLocation = std::source_location;
#else
// clang 14 with libstdc++ 12 lacks std::source_location; its builtins give
// the same three facts.
struct SourceLocation {
  static constexpr SourceLocation current(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                                          const char* function = __builtin_FUNCTION()) {
    return {file, line, function};
  }
  constexpr const char* file_name() const { return file_; }
  constexpr unsigned line() const { return static_cast<unsigned>(line_); }
  constexpr const char* function_name() const { return function_; }
  const char* file_;
  int line_;
  const char* function_;
};
#endif

// A level together with the place of the LOG call that named it: the default
// argument is evaluated at the caller, which is the call site we want.
struct LogSite {
  LogSite(const char* level, SourceLocation where = SourceLocation::current()) : level(level), where(where) {}
  LogSite(const std::string& level, SourceLocation where = SourceLocation::current()) : level(level), where(where) {}

  std::string level;
  SourceLocation where;
};

namespace detail {

struct MessagePiece {
  std::string text;
  bool isString;
};

inline MessagePiece piece(std::string_view s) { return {std::string(s), true}; }
inline MessagePiece piece(const char* s) { return {s ? s : "", true}; }
inline MessagePiece piece(const std::string& s) { return {s, true}; }
inline MessagePiece piece(const Error& e) { return {e.text(), false}; }
inline MessagePiece piece(bool b) { return {b ? "true" : "false", false}; }
template <typename T>
requires std::is_arithmetic_v<T> MessagePiece piece(T value) { return {std::to_string(value), false}; }

// Each piece in its text form; one blank between two neighbours only when
// neither of them is a string.
std::string renderMessage(const std::vector<MessagePiece>& pieces);

void writeRecord(const LogSite& site, std::string_view msgtype, std::string message);

}  // namespace detail

// The only way to write a record. Never fails, and nothing escapes it: a
// record that cannot be made (out of memory, say) is dropped.
template <typename... Args>
void LOG(const LogSite& level, std::string_view msgtype, const Args&... args) noexcept {
  try {
    detail::writeRecord(level, msgtype, detail::renderMessage({detail::piece(args)...}));
  } catch (...) {
  }
}

// A record with Time, Hook and Version filled for the given call site.
logs logBase(const SourceLocation& where);
// The wire form of one record; fails only if the encoder itself fails.
Error encodeRecord(const logs& record, std::string& out);
// A record's wire form is at most this long: a datagram carries it, and a
// log daemon at its default message size (rsyslog: 8 KiB) keeps it whole.
constexpr size_t MaxRecordBytes = 8000;
// The wire form of a record within MaxRecordBytes: an over-long Message is
// cut at a UTF-8 boundary and ends with "…(N bytes cut)". The other fields
// are kept whole: when they, with an empty message and the cut mark, pass
// the bound, the record is left whole (and is longer than the bound).
std::string encodeBoundedRecord(const logs& record);
// Whether records are printed on the console rather than sent: on a
// domain server itself (Windows, a domain logon, the computer one of the
// domain servers).
bool recordsToConsole();
// Encodes a finished record and hands it to the record sink: to be shown
// on the console, or sent (SendLog).
void logDeal(const std::string& level, const logs& record);

// Where finished records go: the run's delivery and console, installed
// once at start-up.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  // One record's wire form, for the log daemon at ServerLogDaemon; the
  // origin names it in the trace.
  virtual void send(const std::string& wire, const RecordOrigin& origin) = 0;
  // One record's wire form, as a console line in the style of its level.
  virtual void show(const std::string& level, const std::string& wire) = 0;
};
// Installs the sink; gives the one it replaces. With none, a record is
// dropped.
RecordSink* installRecordSink(RecordSink* sink);
// Sends one encoded record to ServerLogDaemon through the sink; the origin
// names it in the trace.
void SendLog(const std::string& message, const RecordOrigin& origin = {});

// The function's own name from a compiler's signature text: no return type,
// parameters, namespaces or enclosing class.
std::string shortFunctionName(std::string_view signature);
// The part of a path after the last '/' or '\'.
std::string baseName(std::string_view path);
// One console line in the style of the level, or plain when colour is off.
std::string styledLine(const std::string& level, std::string_view text, bool colour);
// Colour is off when NO_COLOR is set, TERM is dumb or stdout is no terminal.
bool colourEnabled(std::string_view noColor, std::string_view term);
// Whether a console line is coloured: only when colour is wanted and the
// console's escapes then really take effect (a legacy Windows console
// refuses virtual-terminal mode: plain lines). The console mode is touched
// only when colour is wanted.
bool showColour(bool colourWanted, const std::function<bool()>& enableEscapes);

}  // namespace pub
