#pragma once

#include <string>

namespace pub {

// The proxy variables: HTTP(S)_PROXY and NO_PROXY, either case.
struct ProxyEnv {
  std::string http;
  std::string https;
  std::string no;
};

}  // namespace pub
