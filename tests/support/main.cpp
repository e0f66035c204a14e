#include <gtest/gtest.h>

#include "public/env.h"

namespace {

template <typename Char>
int runTests(int argc, Char** argv) {
  // Nothing a test does may leave this machine: every endpoint starts on
  // loopback (a test's run takes testSettings(), also on loopback).
  pub::ServerLogDaemon = "127.0.0.1:9";
  pub::WxworkApiBase = "https://127.0.0.1:9";
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace

// The Windows build links with -municode, whose entry point is wmain.
#ifdef _WIN32
int wmain(int argc, wchar_t** argv) { return runTests(argc, argv); }
#else
int main(int argc, char** argv) { return runTests(argc, argv); }
#endif
