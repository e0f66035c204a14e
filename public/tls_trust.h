#pragma once

#include <string>

#include "public/error.h"

namespace pub {

// The CA bundle an exchange trusts instead of the system's store (Linux,
// macOS): read once per run, by the first exchange that needs it, and its
// contents (or why they could not be read) kept for every later one.
struct TlsTrust {
  std::string caFile;  // "" = the system's store
  bool read = false;
  std::string pem;
  Error err;
};

}  // namespace pub
