#include "tests/support/test_support.h"

#include <array>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "public/env.h"
#include "public/run.h"
#include "public/user.h"

namespace testing_support {

pub::Settings testSettings() {
  pub::Settings settings = pub::builtInSettings();
  settings.logDaemon = "127.0.0.1:9";
  settings.offDomainLogDaemon = "127.0.0.1:9";
  settings.wxworkApiBase = "https://127.0.0.1:9";
  settings.proxy = {};
  return settings;
}

namespace {

// The unit tests' binary is pure: its runs deliver through ports that send
// nothing (records are taken and dropped, alerts reach no channel). The
// integration tests' binary keeps the real transports.
#ifdef COLLECTOR_TEST_PURE
constexpr bool PurePorts = true;
#else
constexpr bool PurePorts = false;
#endif

class NoDatagrams : public pub::DatagramPort {
 public:
  pub::DatagramResult send(const std::string&, const std::string&) override { return {}; }
  pub::Error refusal(const std::string&, pub::Deadline) override { return {}; }
};

class NoAlerts : public pub::AlertPort {
 public:
  pub::AlertOutcome alert(const std::string&, pub::Deadline) override {
    return {pub::AlertOutcome::Kind::NotReached, pub::Error("no alert channel in a pure test"), "", 0, ""};
  }
};

}  // namespace

struct ContextGuard::Ports {
  NoDatagrams datagrams;
  NoAlerts alerts;
};

// The initializers copy the current values, so merely creating one takes the snapshot; a value
// added here must also be restored in the guard's destructor.
struct ContextGuard::Saved {
  int osType = pub::OS_Type;
  std::string computername = pub::User_computername, logonserver = pub::User_logonserver,
              displayName = pub::User_name_display, loglevel = pub::Loglevel, daemon = pub::ServerLogDaemon;
  std::array<std::string, 3> servers = pub::DomainServerNames;
  std::string corpid = pub::WxworkCorid, secret = pub::WxworkCorpSecret, admin = pub::WxworkAdminUser,
              apiBase = pub::WxworkApiBase;
};

ContextGuard::ContextGuard() : ContextGuard(testSettings()) {}

ContextGuard::ContextGuard(const pub::Settings& settings)
    : saved_(std::make_unique<Saved>()), ports_(PurePorts ? std::make_unique<Ports>() : nullptr) {
  // No test may reach a built-in endpoint by accident.
  pub::ServerLogDaemon = "127.0.0.1:9";
  pub::WxworkApiBase = "https://127.0.0.1:9";
  restart(settings);
}

pub::Run& ContextGuard::restart(const pub::Settings& given) {
  pub::Settings settings = given;  // it may be the old run's
  run_.reset();
  run_ = ports_ ? std::make_unique<pub::Run>(settings, ports_->datagrams, ports_->alerts)
                : std::make_unique<pub::Run>(settings);
  return *run_;
}

ContextGuard::~ContextGuard() {
  run_.reset();
  pub::OS_Type = saved_->osType;
  pub::User_computername = saved_->computername;
  pub::User_logonserver = saved_->logonserver;
  pub::User_name_display = saved_->displayName;
  pub::Loglevel = saved_->loglevel;
  pub::ServerLogDaemon = saved_->daemon;
  pub::DomainServerNames = saved_->servers;
  pub::WxworkCorid = saved_->corpid;
  pub::WxworkCorpSecret = saved_->secret;
  pub::WxworkAdminUser = saved_->admin;
  pub::WxworkApiBase = saved_->apiBase;
}

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("collector-test-" + std::to_string(random()));
    // False means the name is taken, so another is tried; other failures throw.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// Bytes come back unchanged; a missing file gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
