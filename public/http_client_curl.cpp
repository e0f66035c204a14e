#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>

#include "public/apart.h"
#include "public/fd_posix.h"
#include "public/http_client.h"

namespace pub {

namespace {

constexpr size_t MaxCaFile = size_t{4} << 20;

// libcurl and the thirty libraries it pulls in (TLS, Kerberos, LDAP, ...)
// are loaded only when an alert is sent: linked in, loading them cost more
// time and memory than the rest of a normal run.
struct CurlApi {
  CURLcode (*global_init)(long);
  CURL* (*easy_init)();
  CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
  CURLcode (*easy_perform)(CURL*);
  CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
  void (*easy_cleanup)(CURL*);
  void (*easy_reset)(CURL*);
  const char* (*easy_strerror)(CURLcode);
  curl_slist* (*slist_append)(curl_slist*, const char*);
  void (*slist_free_all)(curl_slist*);
  CURLHcode (*easy_header)(CURL*, const char*, size_t, unsigned int, int, curl_header**);
  std::string error;
};

template <typename F>
bool bind(void* library, const char* name, F& function, std::string& error) {
  function = reinterpret_cast<F>(dlsym(library, name));
  if (!function && error.empty()) error = std::string("libcurl lacks ") + name;
  return function != nullptr;
}

const CurlApi& curlApi() {
  static const CurlApi api = [] {
    CurlApi a{};
    // The names this system's libcurl has: the loader's reason is then the
    // one for this system's name, not another platform's.
#ifdef __APPLE__
    // By its full path: the system's own, never one a DYLD_ variable or
    // the current folder would find first.
    const char* const names[] = {"/usr/lib/libcurl.4.dylib"};
#else
    const char* const names[] = {"libcurl.so.4"};
#endif
    void* library = nullptr;
    std::string reason;
    for (const char* name : names) {
      library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library) break;
      const char* why = dlerror();
      if (reason.empty() && why) reason = why;
    }
    if (!library) {
      a.error = "the HTTP client could not be loaded: " + reason;
      return a;
    }
    bind(library, "curl_global_init", a.global_init, a.error);
    bind(library, "curl_easy_init", a.easy_init, a.error);
    bind(library, "curl_easy_setopt", a.easy_setopt, a.error);
    bind(library, "curl_easy_perform", a.easy_perform, a.error);
    bind(library, "curl_easy_getinfo", a.easy_getinfo, a.error);
    bind(library, "curl_easy_cleanup", a.easy_cleanup, a.error);
    bind(library, "curl_easy_reset", a.easy_reset, a.error);
    bind(library, "curl_easy_strerror", a.easy_strerror, a.error);
    bind(library, "curl_slist_append", a.slist_append, a.error);
    bind(library, "curl_slist_free_all", a.slist_free_all, a.error);
    bind(library, "curl_easy_header", a.easy_header, a.error);
    if (a.error.empty() && a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      a.error = "the HTTP client could not be initialised";
    }
    return a;
  }();
  return api;
}

struct CurlFree {
  void operator()(CURL* handle) const { curlApi().easy_cleanup(handle); }
};
struct HeaderListFree {
  void operator()(curl_slist* list) const { curlApi().slist_free_all(list); }
};

struct Body {
  std::string text;
  bool tooLarge = false;
};

// Returning less than was offered makes libcurl end the exchange.
size_t appendBody(char* data, size_t size, size_t count, void* target) {
  Body& body = *static_cast<Body*>(target);
  if (body.text.size() + size * count > MaxReplyBody) {
    body.tooLarge = true;
    return 0;
  }
  body.text.append(data, size * count);
  return size * count;
}

// The CA file is read here, not by libcurl, and only when it is a regular
// file: a FIFO or a device would hold the run for ever. It is read apart,
// so that a file on a hung network mount costs no more than the time left.
struct CaRead {
  std::string pem;
  Error err;
};

CaRead readCaFile(const std::string& path) {
  CaRead read;
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (fd.get() < 0) {
    read.err = Error("CA file " + path + ": " + osErrorText(errno));
  } else if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    read.err = Error("CA file " + path + ": not a regular file");
  } else if (st.st_size > static_cast<off_t>(MaxCaFile)) {
    read.err = Error("CA file " + path + ": larger than 4 MiB");
  } else {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) read.err = Error("CA file " + path + ": " + osErrorText(errno));
      if (n <= 0 || read.pem.size() + static_cast<size_t>(n) > MaxCaFile) break;
      read.pem.append(buffer, static_cast<size_t>(n));
    }
  }
  return read;
}

Error readCaFileWithin(const std::string& path, long timeoutMs, std::string& pem) {
  auto read =
      runApart<CaRead>(Clock::now() + std::chrono::milliseconds(timeoutMs), [path] { return readCaFile(path); });
  switch (read.kind) {
    case ApartOutcome<CaRead>::Kind::Late:
      return Error("CA file " + path + ": not read within the time left");
    case ApartOutcome<CaRead>::Kind::Failed:
      return Error("CA file " + path + ": out of memory");
    case ApartOutcome<CaRead>::Kind::Done:
      break;
  }
  pem = std::move(read.value.pem);
  return read.value.err;
}

// The first exchange of the run reads the CA file; the later ones take
// what that read gave, its failure too.
Error loadCaFile(TlsTrust& trust, long timeoutMs) {
  if (!trust.read) {
    trust.err = readCaFileWithin(trust.caFile, timeoutMs, trust.pem);
    trust.read = true;
  }
  return trust.err;
}

}  // namespace

struct HttpConnections::State {
  CURL* handle = nullptr;
};

HttpConnections::HttpConnections() : state_(std::make_unique<State>()) {}

HttpConnections::~HttpConnections() {
  if (state_->handle) curlApi().easy_cleanup(state_->handle);
}

namespace {

// The run's kept handle, its options of the last exchange cleared (its
// connections and TLS sessions stay), or a handle of the exchange's own.
CURL* handleFor(const HttpRequest& request, std::unique_ptr<CURL, CurlFree>& own) {
  const CurlApi& api = curlApi();
  if (!request.connections) {
    own.reset(api.easy_init());
    return own.get();
  }
  CURL*& kept = request.connections->state().handle;
  if (!kept) kept = api.easy_init();
  return kept;
}

// A kept handle forgets the exchange's options when it ends: they point
// into the exchange's own buffers.
class ForgetOptions {
 public:
  ForgetOptions(CURL* kept) : kept_(kept) {}
  ForgetOptions(const ForgetOptions&) = delete;
  ForgetOptions& operator=(const ForgetOptions&) = delete;
  ~ForgetOptions() {
    if (kept_) curlApi().easy_reset(kept_);
  }

 private:
  CURL* kept_;
};

}  // namespace

namespace {

// One exchange's options on a handle, and what they point into: its
// error text, its header list and the body it reads.
class Exchange {
 public:
  Exchange(CURL* h, const HttpRequest& request) : h_(h), request_(request) {}

  // Every option of the request; an option libcurl refuses would silently
  // lift a limit or a check, so the first refusal is kept.
  Error configure() {
    set(CURLOPT_ERRORBUFFER, errorText_);
    set(CURLOPT_URL, request_.url.c_str());
    set(CURLOPT_NOSIGNAL, 1L);
    // The threaded resolver may still wait for a name server that never
    // answers when the exchange times out: the handle's clean-up leaves it
    // behind instead of waiting for it (libcurl 7.87 and later; an older
    // one refuses the option, and then waits).
    curlApi().easy_setopt(h_, CURLOPT_QUICK_EXIT, 1L);
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    // The proxy was chosen by the caller; an empty one means direct, and
    // libcurl must not consult the environment on its own.
    set(CURLOPT_PROXY, request_.proxy.c_str());
    set(CURLOPT_NOPROXY, "");
    set(CURLOPT_CONNECTTIMEOUT_MS, request_.connectTimeoutMs);
    set(CURLOPT_TIMEOUT_MS, request_.timeoutMs);
    set(CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MaxReplyBody));
    if (request_.trust && !request_.trust->caFile.empty()) {
      if (Error err = loadCaFile(*request_.trust, request_.timeoutMs)) return err;
      curl_blob blob{request_.trust->pem.data(), request_.trust->pem.size(), CURL_BLOB_COPY};
      set(CURLOPT_CAINFO_BLOB, &blob);
    }
    set(CURLOPT_WRITEFUNCTION, appendBody);
    set(CURLOPT_WRITEDATA, &body_);
    setMethod();
    if (refused_ == CURLE_OK) return {};
    return Error(std::string("the HTTP client refused a setting: ") + curlApi().easy_strerror(refused_));
  }

  // The exchange, and its reply: the status, the body and a redirect's
  // Location as the server wrote it (the caller resolves it: libcurl's
  // own reading of a reference that is only a fragment drops the base's
  // last segment and its query).
  HttpReply perform() {
    const CurlApi& api = curlApi();
    HttpReply reply;
    CURLcode rc = api.easy_perform(h_);
    if (rc == CURLE_FILESIZE_EXCEEDED || body_.tooLarge) {
      reply.err = Error(ReplyTooLarge);
      return reply;
    }
    if (rc != CURLE_OK) {
      reply.err = Error(errorText_[0] ? errorText_ : api.easy_strerror(rc));
      return reply;
    }
    reply.body = std::move(body_.text);
    long status = 0;
    api.easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    curl_header* location = nullptr;
    if (api.easy_header(h_, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location && location->value) {
      reply.location = location->value;
    }
    return reply;
  }

 private:
  template <typename Value>
  void set(CURLoption option, Value value) {
    CURLcode rc = curlApi().easy_setopt(h_, option, value);
    if (rc != CURLE_OK && refused_ == CURLE_OK) refused_ = rc;
  }

  void setMethod() {
    if (request_.method != "POST") return set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_POST, 1L);
    set(CURLOPT_POSTFIELDS, request_.body.c_str());
    set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_.body.size()));
    std::string header = "Content-Type: " + request_.contentType;
    headers_.reset(curlApi().slist_append(nullptr, header.c_str()));
    // libcurl would otherwise wait for "100 Continue" on larger bodies.
    headers_.reset(curlApi().slist_append(headers_.release(), "Expect:"));
    set(CURLOPT_HTTPHEADER, headers_.get());
  }

  CURL* h_;
  const HttpRequest& request_;
  char errorText_[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, HeaderListFree> headers_;
  Body body_;
  CURLcode refused_ = CURLE_OK;
};

}  // namespace

HttpReply performHttpExchange(const HttpRequest& request) {
  HttpReply reply;
  const CurlApi& api = curlApi();
  if (!api.error.empty()) {
    reply.err = Error(api.error);
    return reply;
  }
  std::unique_ptr<CURL, CurlFree> own;
  CURL* h = handleFor(request, own);
  if (!h) {
    reply.err = Error("the HTTP client could not be initialised");
    return reply;
  }
  ForgetOptions forget(own ? nullptr : h);
  Exchange exchange(h, request);
  if (Error err = exchange.configure()) {
    reply.err = err;
    return reply;
  }
  return exchange.perform();
}

}  // namespace pub
