#include "public/udp.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "public/udp_socket.h"

namespace pub {

void preferIPv4(std::vector<SocketAddress>& addresses, int ipv4Family) {
  std::stable_partition(addresses.begin(), addresses.end(),
                        [&](const SocketAddress& address) { return address.family == ipv4Family; });
}

Error lookupFailed(const std::string& where, const std::string& host, const std::string& why) {
  return Error("dial udp " + where + ": lookup " + host + ": " + why);
}

namespace {

struct Lookup {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  DatagramEndpoint result;
};

}  // namespace

DatagramEndpoint resolveDatagramEndpointBy(const HostPort& endpoint, Deadline deadline) {
  // An address needs no resolver: it is read at once.
  std::array<uint8_t, 16> v6{};
  if (deadline == NoDeadline || isDottedIPv4(endpoint.host) || parseIPv6(endpoint.host, v6)) {
    return resolveDatagramEndpoint(endpoint);
  }
  auto lookup = std::make_shared<Lookup>();
  auto resolve = [endpoint, lookup] {
    DatagramEndpoint result;
    try {
      result = resolveDatagramEndpoint(endpoint);
    } catch (...) {
      result.where = endpoint.host + ":" + endpoint.port;
      result.err = lookupFailed(result.where, endpoint.host, "out of memory");
    }
    std::lock_guard<std::mutex> hold(lookup->lock);
    lookup->result = std::move(result);
    lookup->done = true;
    lookup->finished.notify_all();
  };
  try {
    std::thread(resolve).detach();
  } catch (const std::system_error&) {
    resolve();  // no thread to spare: the lookup waits as long as it takes
  }
  std::unique_lock<std::mutex> hold(lookup->lock);
  if (!lookup->finished.wait_until(hold, deadline, [&] { return lookup->done; })) {
    DatagramEndpoint late;
    late.where = endpoint.host + ":" + endpoint.port;
    late.err = lookupFailed(late.where, endpoint.host, "no answer within the run's limit");
    return late;
  }
  return std::move(lookup->result);
}

Error sendDatagramTo(const DatagramEndpoint& endpoint, std::string_view payload) {
  const std::string& where = endpoint.where;
  if (endpoint.err) return endpoint.err;
  Error last("dial udp " + where + ": no address");
  for (const SocketAddress& address : endpoint.addresses) {
    DatagramSocket socket(address.family, address.socktype, address.protocol);
    if (int code = socket.openError()) {
      last = Error("dial udp " + where + ": socket: " + osErrorText(code));
      continue;
    }
    if (int code = socket.connect(address.bytes)) {
      last = Error("dial udp " + where + ": connect: " + osErrorText(code));
      continue;
    }
    int code = 0;
    long long sent = socket.send(payload, code);
    if (sent < 0) return Error("write udp " + where + ": " + osErrorText(code));
    if (static_cast<size_t>(sent) != payload.size()) return Error("write udp " + where + ": short write");
    return {};
  }
  return last;
}

}  // namespace pub
