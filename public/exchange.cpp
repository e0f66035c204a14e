#include "public/exchange.h"

#include <algorithm>
#include <chrono>

#include "public/proxy.h"
#include "public/url.h"

namespace pub {

namespace {

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// At most a day: a long is 32 bits on Windows, and no exchange is given more.
long millisecondsLeft(Deadline deadline) {
  if (deadline == NoDeadline) return 86400000L;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<long>(std::min<long long>(left, 86400000LL));
}

HttpResult exchange(HttpRequest request, const ExchangeContext& context) {
  const int maxRedirects = 10;
  request.trust = context.trust;
  request.connections = context.connections;
  for (int redirects = 0;; ++redirects) {
    auto failed = [&](const std::string& why) {
      return HttpResult{"", Error(request.method + " " + withoutQuery(request.url) + ": " + why)};
    };
    Url url;
    Error err = parseUrl(request.url, url);
    if (err) return failed(err.text());
    long left = millisecondsLeft(context.deadline);
    if (left <= 0) return failed("the exchange timed out");
    request.timeoutMs = left;
    request.connectTimeoutMs = std::min(context.connectTimeoutMs, left);
    request.proxy = chooseProxy(context.proxy, url);
    request.systemProxy = request.proxy.empty() && useSystemProxy(context.proxy, url);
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

HttpResult SendGetRequest(const std::string& link, const ExchangeContext& context) {
  HttpRequest request;
  request.method = "GET";
  request.url = link;
  return exchange(std::move(request), context);
}

HttpResult SendPostRequestWithData(const std::string& link, const std::string& json, const ExchangeContext& context) {
  HttpRequest request;
  request.method = "POST";
  request.url = link;
  request.contentType = "application/json; charset=utf-8";
  request.body = json;
  return exchange(std::move(request), context);
}

}  // namespace pub
