#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A fuzz input read as an argument list: the bytes between NULs, each one
// argument (empty ones included).
inline std::vector<std::string> argumentsFromInput(const unsigned char* data, size_t size) {
  std::vector<std::string> args(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  return args;
}
