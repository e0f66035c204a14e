/*
 * Gives each test a library run with loopback settings and puts the process-wide values back when
 * the test ends; it also makes temporary directories and reads files. The guard copies the values
 * first, then redirects the endpoints, then builds the run. Teardown ends the run before restoring
 * the values.
 */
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

ContextGuard::ContextGuard(const pub::Settings& settings) : saved_(std::make_unique<Saved>()) {
  // No test may reach a built-in endpoint by accident.
  pub::ServerLogDaemon = "127.0.0.1:9";
  pub::WxworkApiBase = "https://127.0.0.1:9";
  restart(settings);
}

pub::Run& ContextGuard::restart(const pub::Settings& given) {
  pub::Settings settings = given;  // it may be the old run's
  // Ended first, because make_unique alone would build the new run while the old one still lived.
  run_.reset();
  run_ = std::make_unique<pub::Run>(settings);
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
