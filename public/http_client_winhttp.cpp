#include <windows.h>
// (separate block: winhttp.h needs windows.h first)
#include <winhttp.h>

#include "public/http_client.h"
#include "public/program_search.h"
#include "public/proxy.h"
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
  decltype(&::WinHttpGetIEProxyConfigForCurrentUser) GetIEProxyConfigForCurrentUser;
  decltype(&::WinHttpGetProxyForUrl) GetProxyForUrl;
  decltype(&::WinHttpQueryAuthSchemes) QueryAuthSchemes;
  decltype(&::WinHttpSetCredentials) SetCredentials;
  std::string error;
};

// From the system folder only. Windows 7 without update KB2533623 knows no
// LOAD_LIBRARY_SEARCH_SYSTEM32 (ERROR_INVALID_PARAMETER): the full path
// there does the same.
HMODULE loadFromSystemFolder(const wchar_t* name) {
  HMODULE library = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library || !retryWithFullSystemPath(GetLastError())) return library;
  wchar_t system[MAX_PATH];
  UINT n = GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(system, n) + L"\\" + name).c_str());
}

template <typename F>
void bind(HMODULE library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  if (!function && error.empty()) error = std::string("winhttp.dll lacks ") + name;
}

const WinHttpApi& winHttp() {
  static const WinHttpApi api = [] {
    WinHttpApi a{};
    HMODULE library = loadFromSystemFolder(L"winhttp.dll");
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
    bind(library, "WinHttpGetIEProxyConfigForCurrentUser", a.GetIEProxyConfigForCurrentUser, a.error);
    bind(library, "WinHttpGetProxyForUrl", a.GetProxyForUrl, a.error);
    bind(library, "WinHttpQueryAuthSchemes", a.QueryAuthSchemes, a.error);
    bind(library, "WinHttpSetCredentials", a.SetCredentials, a.error);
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
class ExchangeLimit {
 public:
  explicit ExchangeLimit(long milliseconds) : end_(GetTickCount64() + static_cast<ULONGLONG>(milliseconds)) {}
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
  // Wine's WinHTTP reports a time-out as the socket's WSAETIMEDOUT.
  if (code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT) return Error("the exchange timed out");
  return Error(osErrorText(static_cast<int>(code)));
}

// Strings WinHTTP allocated for its caller.
class GlobalText {
 public:
  explicit GlobalText(LPWSTR text) : text_(text) {}
  GlobalText(const GlobalText&) = delete;
  GlobalText& operator=(const GlobalText&) = delete;
  ~GlobalText() {
    if (text_) GlobalFree(text_);
  }
  LPWSTR get() const { return text_; }
  std::string utf8() const { return text_ ? narrow(text_) : ""; }

 private:
  LPWSTR text_;
};

// Before Windows 8.1 a session cannot follow the machine's proxy itself:
// apply the current user's settings (auto-detection, an auto-config
// script or a named proxy) to the request.
void applyUserProxySettings(HINTERNET session, HINTERNET request, const std::wstring& url) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!winHttp().GetIEProxyConfigForCurrentUser(&ie)) return;
  GlobalText autoConfig(ie.lpszAutoConfigUrl), proxy(ie.lpszProxy), bypass(ie.lpszProxyBypass);
  switch (planSystemProxy(false, ie.fAutoDetect, autoConfig.utf8(), proxy.utf8())) {
    case SystemProxyPlan::AutoConfig: {
      WINHTTP_AUTOPROXY_OPTIONS options{};
      if (autoConfig.get()) {
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = autoConfig.get();
      } else {
        options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
        options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
      }
      options.fAutoLogonIfChallenged = TRUE;
      WINHTTP_PROXY_INFO info{};
      if (winHttp().GetProxyForUrl(session, url.c_str(), &options, &info)) {
        GlobalText infoProxy(info.lpszProxy), infoBypass(info.lpszProxyBypass);
        winHttp().SetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
      }
      break;
    }
    case SystemProxyPlan::Named: {
      WINHTTP_PROXY_INFO info{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.get(), bypass.get()};
      winHttp().SetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
      break;
    }
    case SystemProxyPlan::Automatic:
    case SystemProxyPlan::Direct:
      break;
  }
}

static_assert(AuthBasic == WINHTTP_AUTH_SCHEME_BASIC && AuthNtlm == WINHTTP_AUTH_SCHEME_NTLM &&
                  AuthDigest == WINHTTP_AUTH_SCHEME_DIGEST && AuthNegotiate == WINHTTP_AUTH_SCHEME_NEGOTIATE,
              "the pure plan speaks WinHTTP's scheme values");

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
  // The proxy was chosen by the caller: a named one, none, or (when no
  // proxy variable applies) the machine's own settings.
  ProxyParts named = splitProxyUrl(request.proxy);
  std::wstring proxy = widen(named.hostPort);
  HINTERNET opened = nullptr;
  bool automatic = false;
  if (request.systemProxy) {
    // Windows 8.1 and later; older versions refuse the access type.
    opened = winHttp().Open(L"asset-collector", WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                            WINHTTP_NO_PROXY_BYPASS, 0);
    automatic = opened != nullptr;
  }
  if (!opened) {
    opened = winHttp().Open(L"asset-collector",
                            proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                            proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
  }
  Internet session(opened);
  if (!session) {
    reply.err = lastError();
    return reply;
  }
  // TLS 1.2 and 1.3 explicitly: Windows 7 and 2012 would otherwise offer
  // TLS 1.0 only. A system that knows no TLS 1.3 gets TLS 1.2; a refusal
  // leaves the system's defaults.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!winHttp().SetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    winHttp().SetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  ExchangeLimit deadline(request.timeoutMs);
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
  if (request.systemProxy && !automatic) applyUserProxySettings(session.get(), http.get(), widen(request.url));
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  winHttp().SetOption(http.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  std::wstring headers;
  if (!request.contentType.empty()) headers = L"Content-Type: " + widen(request.contentType) + L"\r\n";
  auto sendAndReceive = [&]() -> bool {
    if (!deadline.limit(http.get())) return false;
    BOOL sent =
        winHttp().SendRequest(http.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                              headers.empty() ? 0 : static_cast<DWORD>(-1),
                              request.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request.body.data()),
                              static_cast<DWORD>(request.body.size()), static_cast<DWORD>(request.body.size()), 0);
    return sent && deadline.limit(http.get()) && winHttp().ReceiveResponse(http.get(), nullptr);
  };
  auto statusCode = [&]() {
    DWORD status = 0, size = sizeof status;
    winHttp().QueryHeaders(http.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    return status;
  };
  if (!sendAndReceive()) {
    reply.err = lastError();
    return reply;
  }
  // A proxy's challenge is answered once: with a proxy URL's
  // "user:password@", or with the logged-on user's identity (NTLM or
  // Negotiate, no name and no password: the auto-logon policy lets it go
  // to a proxy).
  DWORD supported = 0, first = 0, target = 0;
  ProxyAuthPlan plan;
  if (statusCode() == HTTP_STATUS_PROXY_AUTH_REQ &&
      winHttp().QueryAuthSchemes(http.get(), &supported, &first, &target)) {
    plan = planProxyAuth(supported, !named.user.empty());
  }
  if (plan.answer != ProxyAnswer::None) {
    if (plan.answer == ProxyAnswer::UrlCredentials) {
      winHttp().SetCredentials(http.get(), WINHTTP_AUTH_TARGET_PROXY, plan.scheme, widen(named.user).c_str(),
                               widen(named.password).c_str(), nullptr);
    } else {
      DWORD autoLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
      winHttp().SetOption(http.get(), WINHTTP_OPTION_AUTOLOGON_POLICY, &autoLogon, sizeof autoLogon);
      winHttp().SetCredentials(http.get(), WINHTTP_AUTH_TARGET_PROXY, plan.scheme, nullptr, nullptr, nullptr);
    }
    if (!sendAndReceive()) {
      reply.err = lastError();
      return reply;
    }
  }
  reply.status = static_cast<int>(statusCode());
  reply.location = narrow(queryHeader(http.get(), WINHTTP_QUERY_LOCATION));
  // The body is kept apart until it is whole: a failed exchange returns none.
  std::string body;
  for (;;) {
    if (deadline.passed()) {
      reply.err = Error("the exchange timed out");
      return reply;
    }
    DWORD available = 0;
    if (!deadline.limit(http.get())) {
      reply.err = Error("the HTTP client refused a setting: " + lastError().text());
      return reply;
    }
    if (!winHttp().QueryDataAvailable(http.get(), &available)) {
      reply.err = lastError();
      return reply;
    }
    if (available == 0) break;
    if (body.size() + available > MaxReplyBody) {
      reply.err = Error(ReplyTooLarge);
      return reply;
    }
    size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!winHttp().ReadData(http.get(), body.data() + at, available, &read)) {
      reply.err = lastError();
      return reply;
    }
    body.resize(at + read);
  }
  reply.body = std::move(body);
  return reply;
}

}  // namespace pub
