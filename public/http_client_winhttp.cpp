#include <windows.h>
// (separate block: winhttp.h needs windows.h first)
#include <winhttp.h>

#include "public/http_client.h"
#include "public/url.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

class Internet {
 public:
  explicit Internet(HINTERNET h) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_) WinHttpCloseHandle(h_);
  }
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HINTERNET h_;
};

// WinHTTP limits each step on its own; this keeps the whole exchange within
// its limit by giving every step only the time that is left.
class Deadline {
 public:
  explicit Deadline(long milliseconds) : end_(GetTickCount64() + static_cast<ULONGLONG>(milliseconds)) {}
  bool passed() const { return GetTickCount64() >= end_; }
  bool limit(HINTERNET request) const {
    ULONGLONG now = GetTickCount64();
    DWORD left = now >= end_ ? 1 : static_cast<DWORD>(end_ - now);
    return WinHttpSetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &left, sizeof left) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left) &&
           WinHttpSetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &left, sizeof left);
  }

 private:
  ULONGLONG end_;
};

Error lastError() {
  DWORD code = GetLastError();
  if (code == ERROR_WINHTTP_TIMEOUT) return Error("the exchange timed out");
  return Error(osErrorText(static_cast<int>(code)));
}

// WinHTTP names a proxy as host:port, without a scheme.
std::wstring proxyName(const std::string& proxy) {
  std::string name = proxy;
  size_t scheme = name.find("://");
  if (scheme != std::string::npos) name = name.substr(scheme + 3);
  size_t slash = name.find('/');
  if (slash != std::string::npos) name.resize(slash);
  return widen(name);
}

std::wstring queryHeader(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return L"";
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    return L"";
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

}  // namespace

HttpReply performHttpExchange(const HttpRequest& request) {
  HttpReply reply;
  Url url;
  if (Error err = parseUrl(request.url, url)) {
    reply.err = err;
    return reply;
  }
  // The proxy was chosen by the caller; none means a direct connection.
  std::wstring proxy = proxyName(request.proxy);
  Internet session(WinHttpOpen(L"asset-collector",
                               proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                               proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) {
    reply.err = lastError();
    return reply;
  }
  Deadline deadline(request.timeoutMs);
  int connectMs = static_cast<int>(request.connectTimeoutMs);
  int totalMs = static_cast<int>(request.timeoutMs);
  // A limit WinHTTP does not take would leave the exchange unbounded.
  if (!WinHttpSetTimeouts(session.get(), connectMs, connectMs, totalMs, totalMs)) {
    reply.err = Error("the HTTP client refused a setting: " + lastError().text());
    return reply;
  }
  Internet connection(WinHttpConnect(session.get(), widen(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) {
    reply.err = lastError();
    return reply;
  }
  Internet http(WinHttpOpenRequest(connection.get(), widen(request.method).c_str(), widen(url.target).c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!http) {
    reply.err = lastError();
    return reply;
  }
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  WinHttpSetOption(http.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  std::wstring headers;
  if (!request.contentType.empty()) headers = L"Content-Type: " + widen(request.contentType) + L"\r\n";
  deadline.limit(http.get());
  BOOL sent =
      WinHttpSendRequest(http.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                         headers.empty() ? 0 : static_cast<DWORD>(-1),
                         request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                         static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0);
  if (sent) deadline.limit(http.get());
  if (!sent || !WinHttpReceiveResponse(http.get(), nullptr)) {
    reply.err = lastError();
    return reply;
  }
  DWORD status = 0, size = sizeof status;
  WinHttpQueryHeaders(http.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &size, WINHTTP_NO_HEADER_INDEX);
  reply.status = static_cast<int>(status);
  reply.location = narrow(queryHeader(http.get(), WINHTTP_QUERY_LOCATION));
  for (;;) {
    if (deadline.passed()) {
      reply.err = Error("the exchange timed out");
      reply.body.clear();
      return reply;
    }
    deadline.limit(http.get());
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(http.get(), &available)) {
      reply.err = lastError();
      reply.body.clear();
      return reply;
    }
    if (available == 0) break;
    if (reply.body.size() + available > MaxReplyBody) {
      reply.err = Error(ReplyTooLarge);
      reply.body.clear();
      return reply;
    }
    size_t at = reply.body.size();
    reply.body.resize(at + available);
    DWORD read = 0;
    if (!WinHttpReadData(http.get(), reply.body.data() + at, available, &read)) {
      reply.err = lastError();
      reply.body.clear();
      return reply;
    }
    reply.body.resize(at + read);
  }
  return reply;
}

}  // namespace pub
