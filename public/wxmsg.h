#pragma once

#include <string>

#include "public/error.h"

namespace pub {

struct TokenResult {
  std::string token;
  Error err;
  bool transport = false;  // the service was not reached, or its reply not read
};

// A fresh access token from the token endpoint; nothing is cached.
TokenResult GetWXWorkToken();

}  // namespace pub
