#include "public/exchange.h"

#include <algorithm>
#include <chrono>

#include "public/env.h"
#include "public/proxy.h"
#include "public/url.h"

namespace pub {

namespace {

using Clock = std::chrono::steady_clock;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

long millisecondsLeft(Deadline deadline) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
}

HttpResult exchange(HttpRequest request, Deadline deadline) {
  const int maxRedirects = 10;
  request.caFile = settings().caFile;
  for (int redirects = 0;; ++redirects) {
    auto failed = [&](const std::string& why) {
      return HttpResult{"", Error(request.method + " " + withoutQuery(request.url) + ": " + why)};
    };
    Url url;
    Error err = parseUrl(request.url, url);
    if (err) return failed(err.text());
    long left = millisecondsLeft(deadline);
    if (left <= 0) return failed("the exchange timed out");
    request.timeoutMs = left;
    request.connectTimeoutMs = std::min(settings().httpConnectTimeoutSeconds * 1000, left);
    request.proxy = chooseProxy(settings().proxy, url);
    request.systemProxy = request.proxy.empty() && useSystemProxy(settings().proxy, url);
    HttpReply reply = performHttpExchange(request);
    if (reply.err) return failed(reply.err.text());
    if (!isRedirect(reply.status) || reply.location.empty()) return {std::move(reply.body), {}};
    if (redirects == maxRedirects) return failed("stopped after 10 redirects");
    std::string next;
    if (Error refused = redirectTarget(request.url, reply.location, next)) return failed(refused.text());
    request.url = next;
    if (reply.status != 307 && reply.status != 308 && request.method == "POST") {
      request.method = "GET";
      request.body.clear();
      request.contentType.clear();
    }
  }
}

}  // namespace

Deadline limitFromNow() { return Clock::now() + std::chrono::seconds(settings().httpTimeoutSeconds); }

HttpResult exchangeGet(const std::string& link, Deadline deadline) {
  HttpRequest request;
  request.method = "GET";
  request.url = link;
  return exchange(std::move(request), deadline);
}

HttpResult exchangeJsonPost(const std::string& link, const std::string& body, Deadline deadline) {
  HttpRequest request;
  request.method = "POST";
  request.url = link;
  request.contentType = "application/json; charset=utf-8";
  request.body = body;
  return exchange(std::move(request), deadline);
}

}  // namespace pub
