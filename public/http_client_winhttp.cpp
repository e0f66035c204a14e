#include <windows.h>
// (separate block: winhttp.h needs windows.h first)
#include <winhttp.h>

#include "public/apart.h"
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

// The proxy an auto-config script gives for `url`. WinHTTP fetches and
// runs the script bounding each of its steps apart (about the connect
// limit and twice the exchange's): this runs it apart, with a session of
// its own, and gives up at `deadline`.
struct ScriptProxy {
  bool found = false;
  std::wstring proxy, bypass;
};

ScriptProxy proxyFromScript(const std::wstring& url, const std::wstring& scriptUrl, Deadline deadline) {
  auto lookup = runApart<ScriptProxy>(deadline, [url, scriptUrl] {
    ScriptProxy found;
    Internet session(winHttp().Open(L"asset-collector", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session) return found;
    WINHTTP_AUTOPROXY_OPTIONS options{};
    if (!scriptUrl.empty()) {
      options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
      options.lpszAutoConfigUrl = scriptUrl.c_str();
    } else {
      options.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
      options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
    }
    options.fAutoLogonIfChallenged = TRUE;
    WINHTTP_PROXY_INFO info{};
    if (winHttp().GetProxyForUrl(session.get(), url.c_str(), &options, &info)) {
      GlobalText proxy(info.lpszProxy), bypass(info.lpszProxyBypass);
      found.found = true;
      if (proxy.get()) found.proxy = proxy.get();
      if (bypass.get()) found.bypass = bypass.get();
    }
    return found;
  });
  return lookup.kind == ApartOutcome<ScriptProxy>::Kind::Done ? lookup.value : ScriptProxy{};
}

// Before Windows 8.1 a session cannot follow the machine's proxy itself:
// apply the current user's settings (auto-detection, an auto-config
// script or a named proxy) to the request.
void applyUserProxySettings(HINTERNET request, const std::wstring& url, Deadline deadline) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG ie{};
  if (!winHttp().GetIEProxyConfigForCurrentUser(&ie)) return;
  GlobalText autoConfig(ie.lpszAutoConfigUrl), proxy(ie.lpszProxy), bypass(ie.lpszProxyBypass);
  switch (planSystemProxy(false, ie.fAutoDetect, autoConfig.utf8(), proxy.utf8())) {
    case SystemProxyPlan::AutoConfig: {
      ScriptProxy found = proxyFromScript(url, autoConfig.get() ? autoConfig.get() : L"", deadline);
      if (!found.found) break;
      WINHTTP_PROXY_INFO info{found.proxy.empty() ? static_cast<DWORD>(WINHTTP_ACCESS_TYPE_NO_PROXY)
                                                  : static_cast<DWORD>(WINHTTP_ACCESS_TYPE_NAMED_PROXY),
                              found.proxy.empty() ? nullptr : found.proxy.data(),
                              found.bypass.empty() ? nullptr : found.bypass.data()};
      winHttp().SetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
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

// A session for the proxy the caller chose: a named one, none, or (when no
// proxy variable applies) the machine's own settings; `automatic` tells
// whether Windows follows those itself (8.1 and later).
HINTERNET openSession(const HttpRequest& request, const std::wstring& proxy, bool& automatic) {
  HINTERNET opened = nullptr;
  automatic = false;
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
  return opened;
}

// TLS 1.2 and 1.3 explicitly, and the exchange's limits.
Error configureSession(HINTERNET session, const HttpRequest& request) {
  // Windows 7 and 2012 would otherwise offer TLS 1.0 only. A system that
  // knows no TLS 1.3 gets TLS 1.2; a refusal leaves the system's defaults.
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!winHttp().SetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    winHttp().SetOption(session, WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
  }
  int connectMs = static_cast<int>(request.connectTimeoutMs);
  int totalMs = static_cast<int>(request.timeoutMs);
  // A limit WinHTTP does not take would leave the exchange unbounded.
  if (!winHttp().SetTimeouts(session, connectMs, connectMs, totalMs, totalMs)) {
    return Error("the HTTP client refused a setting: " + lastError().text());
  }
  return {};
}

DWORD statusCode(HINTERNET http) {
  DWORD status = 0, size = sizeof status;
  winHttp().QueryHeaders(http, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                         &status, &size, WINHTTP_NO_HEADER_INDEX);
  return status;
}

// One request sent and its reply's headers received, within the time left.
class Exchange {
 public:
  Exchange(HINTERNET http, const HttpRequest& request, const ExchangeLimit& deadline)
      : http_(http), request_(request), deadline_(deadline) {
    if (!request.contentType.empty()) headers_ = L"Content-Type: " + widen(request.contentType) + L"\r\n";
  }
  bool sendAndReceive() const {
    if (!deadline_.limit(http_)) return false;
    BOOL sent =
        winHttp().SendRequest(http_, headers_.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers_.c_str(),
                              headers_.empty() ? 0 : static_cast<DWORD>(-1),
                              request_.body.empty() ? WINHTTP_NO_REQUEST_DATA : const_cast<char*>(request_.body.data()),
                              static_cast<DWORD>(request_.body.size()), static_cast<DWORD>(request_.body.size()), 0);
    return sent && deadline_.limit(http_) && winHttp().ReceiveResponse(http_, nullptr);
  }

 private:
  HINTERNET http_;
  const HttpRequest& request_;
  const ExchangeLimit& deadline_;
  std::wstring headers_;
};

// A proxy's challenge is answered once: with a proxy URL's
// "user:password@", or with the logged-on user's identity (NTLM or
// Negotiate, no name and no password: the auto-logon policy lets it go to
// a proxy). False when the answer could not be sent or its reply received.
bool answerProxyChallenge(HINTERNET http, const ProxyParts& named, const Exchange& exchange) {
  DWORD supported = 0, first = 0, target = 0;
  ProxyAuthPlan plan;
  if (statusCode(http) == HTTP_STATUS_PROXY_AUTH_REQ && winHttp().QueryAuthSchemes(http, &supported, &first, &target)) {
    plan = planProxyAuth(supported, !named.user.empty());
  }
  if (plan.answer == ProxyAnswer::None) return true;
  if (plan.answer == ProxyAnswer::UrlCredentials) {
    winHttp().SetCredentials(http, WINHTTP_AUTH_TARGET_PROXY, plan.scheme, widen(named.user).c_str(),
                             widen(named.password).c_str(), nullptr);
  } else {
    DWORD autoLogon = WINHTTP_AUTOLOGON_SECURITY_LEVEL_LOW;
    winHttp().SetOption(http, WINHTTP_OPTION_AUTOLOGON_POLICY, &autoLogon, sizeof autoLogon);
    winHttp().SetCredentials(http, WINHTTP_AUTH_TARGET_PROXY, plan.scheme, nullptr, nullptr, nullptr);
  }
  return exchange.sendAndReceive();
}

// The whole body, within the time left and MaxReplyBody; kept apart until
// it is whole, so that a failed exchange returns none.
Error readBody(HINTERNET http, const ExchangeLimit& deadline, std::string& out) {
  std::string body;
  for (;;) {
    if (deadline.passed()) return Error("the exchange timed out");
    DWORD available = 0;
    if (!deadline.limit(http)) return Error("the HTTP client refused a setting: " + lastError().text());
    if (!winHttp().QueryDataAvailable(http, &available)) return lastError();
    if (available == 0) break;
    if (body.size() + available > MaxReplyBody) return Error(ReplyTooLarge);
    size_t at = body.size();
    body.resize(at + available);
    DWORD read = 0;
    if (!winHttp().ReadData(http, body.data() + at, available, &read)) return lastError();
    body.resize(at + read);
  }
  out = std::move(body);
  return {};
}

}  // namespace

// The session for one proxy choice and its connection to one host, kept
// for the run: WinHTTP keeps the TLS connection of a session's
// connection open between requests.
struct HttpConnections::State {
  HINTERNET session = nullptr;
  std::wstring proxy;
  bool systemProxy = false;
  bool automatic = false;
  HINTERNET connection = nullptr;
  std::wstring host;
  INTERNET_PORT port = 0;

  void closeConnection() {
    if (connection) winHttp().CloseHandle(connection);
    connection = nullptr;
  }
  void close() {
    closeConnection();
    if (session) winHttp().CloseHandle(session);
    session = nullptr;
  }
};

HttpConnections::HttpConnections() : state_(std::make_unique<State>()) {}

HttpConnections::~HttpConnections() { state_->close(); }

namespace {

// The handles an exchange uses: the run's kept ones, or its own, closed
// when it ends.
class Handles {
 public:
  Handles(const HttpRequest& request) : kept_(request.connections ? &request.connections->state() : nullptr) {}
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() { own_.close(); }

  HINTERNET session(const HttpRequest& request, const std::wstring& proxy, bool& automatic) {
    HttpConnections::State& state = kept_ ? *kept_ : own_;
    if (state.session && (state.proxy != proxy || state.systemProxy != request.systemProxy)) state.close();
    if (!state.session) {
      state.session = openSession(request, proxy, state.automatic);
      state.proxy = proxy;
      state.systemProxy = request.systemProxy;
    }
    automatic = state.automatic;
    return state.session;
  }
  HINTERNET connection(const Url& url) {
    HttpConnections::State& state = kept_ ? *kept_ : own_;
    std::wstring host = widen(url.host);
    auto port = static_cast<INTERNET_PORT>(url.port);
    if (state.connection && (state.host != host || state.port != port)) state.closeConnection();
    if (!state.connection) {
      state.connection = winHttp().Connect(state.session, host.c_str(), port, 0);
      state.host = host;
      state.port = port;
    }
    return state.connection;
  }

 private:
  HttpConnections::State* kept_;
  HttpConnections::State own_;
};

}  // namespace

HttpReply performHttpExchange(const HttpRequest& request) {
  HttpReply reply;
  auto failed = [&](Error err) {
    reply.err = std::move(err);
    return reply;
  };
  if (!winHttp().error.empty()) return failed(Error(winHttp().error));
  Url url;
  if (Error err = parseUrl(request.url, url)) return failed(err);
  ProxyParts named = splitProxyUrl(request.proxy);
  bool automatic = false;
  Handles handles(request);
  HINTERNET session = handles.session(request, widen(named.hostPort), automatic);
  if (!session) return failed(lastError());
  if (Error err = configureSession(session, request)) return failed(err);
  ExchangeLimit deadline(request.timeoutMs);
  HINTERNET connection = handles.connection(url);
  if (!connection) return failed(lastError());
  Internet http(winHttp().OpenRequest(connection, widen(request.method).c_str(), widen(url.target).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      url.scheme == "https" ? WINHTTP_FLAG_SECURE : 0));
  if (!http) return failed(lastError());
  if (request.systemProxy && !automatic) {
    applyUserProxySettings(http.get(), widen(request.url), Clock::now() + std::chrono::milliseconds(request.timeoutMs));
  }
  DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  winHttp().SetOption(http.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
  Exchange exchange(http.get(), request, deadline);
  if (!exchange.sendAndReceive() || !answerProxyChallenge(http.get(), named, exchange)) return failed(lastError());
  reply.status = static_cast<int>(statusCode(http.get()));
  reply.location = narrow(queryHeader(http.get(), WINHTTP_QUERY_LOCATION));
  if (Error err = readBody(http.get(), deadline, reply.body)) return failed(err);
  return reply;
}

}  // namespace pub
