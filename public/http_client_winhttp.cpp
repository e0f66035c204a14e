#include <windows.h>
// (separate block: winhttp.h needs windows.h first)
#include <winhttp.h>

#include "public/http_client.h"
#include "public/url.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

// winhttp.dll is loaded from the system folder, and only when an alert is
// sent: as a static import Windows would look for it beside the .exe first,
// where a planted copy would run with the user's rights.
struct WinHttpApi {
  decltype(&::WinHttpOpen) Open;
  decltype(&::WinHttpCloseHandle) CloseHandle;
  decltype(&::WinHttpSetTimeouts) SetTimeouts;
  decltype(&::WinHttpConnect) Connect;
  decltype(&::WinHttpOpenRequest) OpenRequest;
  decltype(&::WinHttpSetOption) SetOption;
  decltype(&::WinHttpSendRequest) SendRequest;
  decltype(&::WinHttpReceiveResponse) ReceiveResponse;
  decltype(&::WinHttpQueryHeaders) QueryHeaders;
  decltype(&::WinHttpQueryDataAvailable) QueryDataAvailable;
  decltype(&::WinHttpReadData) ReadData;
  std::string error;
};

template <typename F>
void bind(HMODULE library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  if (!function && error.empty()) error = std::string("winhttp.dll lacks ") + name;
}

const WinHttpApi& winHttp() {
  static const WinHttpApi api = [] {
    WinHttpApi a{};
    HMODULE library = LoadLibraryExW(L"winhttp.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!library) {
      a.error = "the HTTP client could not be loaded: " + osErrorText(static_cast<int>(GetLastError()));
      return a;
    }
    bind(library, "WinHttpOpen", a.Open, a.error);
    bind(library, "WinHttpCloseHandle", a.CloseHandle, a.error);
    bind(library, "WinHttpSetTimeouts", a.SetTimeouts, a.error);
    bind(library, "WinHttpConnect", a.Connect, a.error);
    bind(library, "WinHttpOpenRequest", a.OpenRequest, a.error);
    bind(library, "WinHttpSetOption", a.SetOption, a.error);
    bind(library, "WinHttpSendRequest", a.SendRequest, a.error);
    bind(library, "WinHttpReceiveResponse", a.ReceiveResponse, a.error);
    bind(library, "WinHttpQueryHeaders", a.QueryHeaders, a.error);
    bind(library, "WinHttpQueryDataAvailable", a.QueryDataAvailable, a.error);
    bind(library, "WinHttpReadData", a.ReadData, a.error);
    return a;
  }();
  return api;
}

class Internet {
 public:
  explicit Internet(HINTERNET h) : h_(h) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() {
    if (h_) winHttp().CloseHandle(h_);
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
    return winHttp().SetOption(request, WINHTTP_OPTION_SEND_TIMEOUT, &left, sizeof left) &&
           winHttp().SetOption(request, WINHTTP_OPTION_RECEIVE_TIMEOUT, &left, sizeof left) &&
           winHttp().SetOption(request, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &left, sizeof left);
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
  winHttp().QueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                         WINHTTP_NO_HEADER_INDEX);
  if (size == 0) return L"";
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!winHttp().QueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                              WINHTTP_NO_HEADER_INDEX)) {
    return L"";
  }
  value.resize(size / sizeof(wchar_t));
  return value;
}

}  // namespace

HttpReply performHttpExchange(const HttpRequest& request) {
  HttpReply reply;
  if (!winHttp().error.empty()) {
    reply.err = Error(winHttp().error);
    return reply;
  }
  Url url;
  if (Error err = parseUrl(request.url, url)) {
    reply.err = err;
    return reply;
  }
  // The proxy was chosen by the caller; none means a direct connection.
  std::wstring proxy = proxyName(request.proxy);
  Internet session(winHttp().Open(L"asset-collector",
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
  if (!winHttp().SetTimeouts(session.get(), connectMs, connectMs, totalMs, totalMs)) {
    reply.err = Error("the HTTP client refused a setting: " + lastError().text());
    return reply;
  }
  Internet connection(
      winHttp().Connect(session.get(), widen(url.host).c_str(), static_cast<INTERNET_PORT>(url.port), 0));
  if (!connection) {
    reply.err = lastError();
    return reply;
  }
  Internet http(winHttp().OpenRequest(connection.get(), widen(request.method).c_str(), widen(url.target).c_str(),
                                      nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!http) {
    reply.err = lastError();
    return reply;
  }
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  winHttp().SetOption(http.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  std::wstring headers;
  if (!request.contentType.empty()) headers = L"Content-Type: " + widen(request.contentType) + L"\r\n";
  deadline.limit(http.get());
  BOOL sent =
      winHttp().SendRequest(http.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                            headers.empty() ? 0 : static_cast<DWORD>(-1),
                            request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                            static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0);
  if (sent) deadline.limit(http.get());
  if (!sent || !winHttp().ReceiveResponse(http.get(), nullptr)) {
    reply.err = lastError();
    return reply;
  }
  DWORD status = 0, size = sizeof status;
  winHttp().QueryHeaders(http.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                         WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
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
    if (!winHttp().QueryDataAvailable(http.get(), &available)) {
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
    if (!winHttp().ReadData(http.get(), reply.body.data() + at, available, &read)) {
      reply.err = lastError();
      reply.body.clear();
      return reply;
    }
    reply.body.resize(at + read);
  }
  return reply;
}

}  // namespace pub
