/*
 * Isolates tests from the process-wide settings and from each other's files. ContextGuard copies
 * the globals on construction, points the two network addresses at port 9 on loopback, and writes
 * the copies back on destruction. TempDir ties a randomly named directory to its object's
 * lifetime.
 */
#include "tests/unit/test_support.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "public/send.h"

namespace testing_support {

// The initializers run before the body, so daemon_ and apiBase_ hold the values from before the
// loopback addresses are set.
ContextGuard::ContextGuard()
    : osType_(pub::OS_Type),
      computername_(pub::User_computername),
      logonserver_(pub::User_logonserver),
      loglevel_(pub::Loglevel),
      daemon_(pub::ServerLogDaemon),
      corpid_(pub::WxworkCorid),
      secret_(pub::WxworkCorpSecret),
      admin_(pub::WxworkAdminUser),
      apiBase_(pub::WxworkApiBase),
      settings_(pub::settings()),
      toolSettings_(collector::toolSettings()) {
  pub::runDelivery() = pub::Delivery();
  // No test may reach a built-in endpoint by accident.
  pub::ServerLogDaemon = "127.0.0.1:9";
  pub::WxworkApiBase = "https://127.0.0.1:9";
}

ContextGuard::~ContextGuard() {
  pub::OS_Type = osType_;
  pub::User_computername = computername_;
  pub::User_logonserver = logonserver_;
  pub::Loglevel = loglevel_;
  pub::ServerLogDaemon = daemon_;
  pub::WxworkCorid = corpid_;
  pub::WxworkCorpSecret = secret_;
  pub::WxworkAdminUser = admin_;
  pub::WxworkApiBase = apiBase_;
  pub::settings() = settings_;
  collector::toolSettings() = toolSettings_;
  // The delivery record is not saved: it is reset at both ends, so no test inherits another's
  // result.
  pub::runDelivery() = pub::Delivery();
}

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = std::filesystem::temp_directory_path() / ("collector-test-" + std::to_string(random()));
    // False means the name already exists, so another number is drawn; other failures throw at
    // once.
    if (std::filesystem::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir() {
  // The error_code overload reports failure without throwing, since an exception leaving a
  // destructor would end the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace testing_support
