#pragma once

#include <string_view>

#include "public/error.h"
#include "public/url.h"

namespace pub {

// Resolves the endpoint, opens a UDP socket, connects, sends one datagram
// and closes the socket on every path.
Error sendDatagram(const HostPort& endpoint, std::string_view payload);

}  // namespace pub
