#include <gtest/gtest.h>
#include <unistd.h>

#include "public/exit_watch.h"

namespace {

// Guards how this executable is linked: if the library's pidfd watch were
// taken instead, the launcher tests here would not test the other path.
TEST(ExitWatch, ThisBuildHasNoDescriptorForAnExit) { EXPECT_EQ(pub::watchExit(::getpid()).get(), -1); }

}  // namespace
