/*
 * Wraps getenv, copying the value because later environment changes may overwrite it.
 */
#include <cstdlib>

#include "public/env.h"

namespace pub {

std::string GetEnv(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

}  // namespace pub
