#include <gtest/gtest.h>

#include "public/env.h"

int main(int argc, char** argv) {
  // Nothing a unit test does may leave this machine: every endpoint starts
  // on loopback, and proxies are off unless a test sets them.
  pub::ServerLogDaemon = "127.0.0.1:9";
  pub::OffDomainLogDaemon = "127.0.0.1:9";
  pub::WxworkApiBase = "https://127.0.0.1:9";
  pub::Env_Proxy = {};
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
