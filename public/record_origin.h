#pragma once

#include <string>

namespace pub {

// Which record a wire form is, for the trace: its message type and the
// function that wrote it.
struct RecordOrigin {
  std::string msgType;
  std::string writer;
};

}  // namespace pub
