#pragma once

#include <string>

namespace pub {

// Which record a wire form is, for the trace: its message type and the
// function that wrote it; its level and message, to tell an error record.
struct RecordOrigin {
  std::string msgType;
  std::string writer;
  std::string level;
  std::string message;
};

// "CMD, execcmd_base": how the trace names a record.
inline std::string recordLabel(const RecordOrigin& origin) {
  return (origin.msgType.empty() ? std::string("no type") : origin.msgType) + ", " + origin.writer;
}

}  // namespace pub
