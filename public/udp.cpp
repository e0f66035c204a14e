#include "public/udp.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "public/apart.h"
#include "public/udp_socket.h"

namespace pub {

void preferIPv4(std::vector<SocketAddress>& addresses, int ipv4Family) {
  // A stable partition keeps the resolver's order within each family.
  std::stable_partition(addresses.begin(), addresses.end(),
                        [&](const SocketAddress& address) { return address.family == ipv4Family; });
}

Error lookupFailed(const std::string& where, const std::string& host, const std::string& why) {
  return Error("dial udp " + where + ": lookup " + host + ": " + why);
}

DatagramLookup::DatagramLookup(const HostPort& endpoint) : endpoint_(endpoint) {
  std::array<uint8_t, 16> v6{};
  if (isDottedIPv4(endpoint.host) || parseIPv6(endpoint.host, v6)) return;
  lookup_ = std::make_unique<Apart<DatagramEndpoint>>([endpoint] { return resolveDatagramEndpoint(endpoint); }, false);
}

DatagramLookup::~DatagramLookup() = default;

DatagramEndpoint DatagramLookup::result(Deadline deadline) {
  if (!lookup_) return resolveDatagramEndpoint(endpoint_);
  auto lookup = lookup_->wait(deadline);
  if (lookup.kind == ApartOutcome<DatagramEndpoint>::Kind::Done) return std::move(lookup.value);
  DatagramEndpoint failed;
  failed.where = endpoint_.host + ":" + endpoint_.port;
  failed.err = lookupFailed(
      failed.where, endpoint_.host,
      lookup.kind == ApartOutcome<DatagramEndpoint>::Kind::Late ? "no answer within the run's limit" : "out of memory");
  return failed;
}

DatagramEndpoint resolveDatagramEndpointBy(const HostPort& endpoint, Deadline deadline) {
  return DatagramLookup(endpoint).result(deadline);
}

DatagramChannel::DatagramChannel(DatagramEndpoint endpoint) : endpoint_(std::move(endpoint)) {}

DatagramChannel::~DatagramChannel() = default;

Error DatagramChannel::open() {
  const std::string& where = endpoint_.where;
  if (endpoint_.err) return endpoint_.err;
  Error last("dial udp " + where + ": no address");
  for (const SocketAddress& address : endpoint_.addresses) {
    auto socket = std::make_unique<DatagramSocket>(address.family, address.socktype, address.protocol);
    if (int code = socket->openError()) {
      last = Error("dial udp " + where + ": socket: " + osErrorText(code));
      continue;
    }
    if (int code = socket->connect(address.bytes)) {
      last = Error("dial udp " + where + ": connect: " + osErrorText(code));
      continue;
    }
    socket_ = std::move(socket);
    return {};
  }
  return last;
}

DatagramChannel::Sent DatagramChannel::send(std::string_view payload) {
  if (!socket_) {
    if (Error err = open()) return {err};
  }
  int code = 0;
  long long sent = socket_->send(payload, code);
  const std::string& where = endpoint_.where;
  if (sent < 0 && isEarlierRefusal(code)) {
    return {Error("write udp " + where + ": " + osErrorText(code) + " (an earlier datagram's answer)"), true};
  }
  if (sent < 0) return {Error("write udp " + where + ": " + osErrorText(code))};
  if (static_cast<size_t>(sent) != payload.size()) return {Error("write udp " + where + ": short write")};
  return {};
}

Error DatagramChannel::refusal(Deadline until) {
  if (!socket_) return {};
  long waitMs = 0;
  if (until != NoDeadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    waitMs = static_cast<long>(std::clamp<long long>(left, 0, 60000));
  }
  int code = socket_->pendingError(waitMs);
  if (!isRefusal(code)) return {};
  return Error("write udp " + endpoint_.where + ": " + osErrorText(code) + " (the log host's answer to the datagram)");
}

}  // namespace pub
