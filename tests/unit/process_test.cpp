#include "public/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "tests/unit/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeScript;

class Launcher : public testing::Test {
 protected:
  Launcher() : path({{"PATH", dir.path().string() + ":" + pub::GetEnv("PATH")}}) {}
  TempDir dir;
  ScopedEnv path;
};

TEST_F(Launcher, CombinedCaptureKeepsTheOrderOfWriting) {
  writeScript(dir.path() / "both", "echo out1\necho err1 >&2\necho out2\necho err2 >&2\n");
  pub::ProcessResult run = pub::runProgram("both", {}, pub::Capture::Combined);
  EXPECT_FALSE(run.err);
  EXPECT_EQ(run.output, "out1\nerr1\nout2\nerr2\n");
}

TEST_F(Launcher, OutputOnlyDropsStandardError) {
  writeScript(dir.path() / "both", "echo out1\necho err1 >&2\necho out2\n");
  pub::ProcessResult run = pub::runProgram("both", {}, pub::Capture::OutputOnly);
  EXPECT_FALSE(run.err);
  EXPECT_EQ(run.output, "out1\nout2\n");
}

TEST_F(Launcher, ArgumentsArriveAsAListWithoutAShell) {
  writeScript(dir.path() / "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  pub::ProcessResult run = pub::runProgram("args", {"", "a b", "$HOME", "; rm -rf x", "'q'"}, pub::Capture::Combined);
  EXPECT_FALSE(run.err);
  EXPECT_EQ(run.output, "[][a b][$HOME][; rm -rf x]['q']");
}

TEST_F(Launcher, StandardInputIsTheNullDevice) {
  writeScript(dir.path() / "reader", "readlink /proc/$$/fd/0\ncat\necho done\n");
  pub::ProcessResult run = pub::runProgram("reader", {}, pub::Capture::Combined);
  EXPECT_EQ(run.output, "/dev/null\ndone\n");
}

TEST_F(Launcher, NothingButTheStandardStreamsIsInherited) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaky, 3);
  writeScript(dir.path() / "fds",
              "if [ -e /proc/$$/fd/" + std::to_string(leaky) + " ]; then echo leaked; else echo clean; fi\n");
  pub::ProcessResult run = pub::runProgram("fds", {}, pub::Capture::Combined);
  ::close(leaky);
  EXPECT_EQ(run.output, "clean\n");
}

TEST_F(Launcher, FailuresAreClearErrorValues) {
  writeScript(dir.path() / "fails", "echo partial\nexit 3\n");
  writeScript(dir.path() / "killed", "kill -9 $$\n");
  std::ofstream(dir.path() / "notexec") << "#!/bin/sh\necho no\n";
  struct Case {
    const char* program;
    const char* error;
    const char* output;
  };
  for (Case c :
       {Case{"fails", "exit status 3", "partial\n"},
        Case{"collector-no-such-program", "exec: \"collector-no-such-program\": executable file not found in PATH", ""},
        Case{"notexec", "exec: \"notexec\": executable file not found in PATH", ""},
        Case{"killed", "signal: Killed", ""}}) {
    SCOPED_TRACE(c.program);
    pub::ProcessResult run = pub::runProgram(c.program, {}, pub::Capture::Combined);
    ASSERT_TRUE(run.err);
    EXPECT_EQ(run.err.text(), c.error);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST_F(Launcher, ALargeOutputIsReadWhole) {
  writeScript(dir.path() / "big", "head -c 1048576 /dev/zero | tr '\\0' x\n");
  pub::ProcessResult run = pub::runProgram("big", {}, pub::Capture::Combined);
  EXPECT_FALSE(run.err);
  EXPECT_EQ(run.output, std::string(1048576, 'x'));
}

}  // namespace
