#include "public/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "public/env.h"
#include "public/user.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::writeScript;

// Whether `pid` has ended within two seconds: gone, or a zombie that only
// waits for init to reap it.
bool endsSoon(pid_t pid) {
  // 200 rounds with a pause of 10 ms each make up the two seconds.
  for (int i = 0; i < 200; ++i) {
    // Signal 0 delivers nothing and only tests whether the pid exists. A zombie still exists, so
    // it needs the look at /proc below.
    if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold a ')', so the last one is
    // searched. In "123 (sleep) Z 1" the three characters from there are ") Z", the zombie state.
    // An unreadable file gives empty text and counts as still running for this round.
    size_t close = text.rfind(')');
    if (close != std::string::npos && text.compare(close, 3, ") Z") == 0) return true;
    ::usleep(10000);
  }
  return false;
}

class Launcher : public testing::Test {
 protected:
  // The initialiser of path reads dir, so dir must stay declared before it. The old PATH is kept
  // behind the folder because the scripts need tools such as head, tr and sleep.
  Launcher() : path({{"PATH", dir.path().string() + ":" + pub::GetEnv("PATH")}}) {}
  TempDir dir;
  ScopedEnv path;
};

TEST_F(Launcher, CombinedCaptureKeepsTheOrderOfWriting) {
  writeScript(dir.path() / "both", "echo out1\necho err1 >&2\necho out2\necho err2 >&2\n");
  pub::ProcessResult run = pub::runProgram("both", {}, pub::Capture::Combined, pub::ChildLimit{});
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_EQ(run.output, "out1\nerr1\nout2\nerr2\n");
}

TEST_F(Launcher, OutputOnlyDropsStandardError) {
  writeScript(dir.path() / "both", "echo out1\necho err1 >&2\necho out2\n");
  pub::ProcessResult run = pub::runProgram("both", {}, pub::Capture::OutputOnly, pub::ChildLimit{});
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_EQ(run.output, "out1\nout2\n");
  // ... from the output, and keeps the start of it apart.
  EXPECT_EQ(run.errorOutput, "err1\n");
  writeScript(dir.path() / "noisy", "head -c 300000 /dev/zero | tr '\\0' e >&2\necho out\n");
  run = pub::runProgram("noisy", {}, pub::Capture::OutputOnly, pub::ChildLimit{});
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_EQ(run.output, "out\n");
  EXPECT_EQ(run.errorOutput, std::string(pub::MaxChildErrorOutput, 'e'));
}

TEST_F(Launcher, ACallerIgnoringSigchldDoesNotHideTheExit) {
  // The kernel then reaps every child itself; the exit is still seen, at
  // once, and nothing is signalled after it.
  struct sigaction ignore {
  }, before{};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGCHLD, &ignore, &before);
  writeScript(dir.path() / "quick", "echo 00:1c:42:0a:0b:0c\n");
  pub::ProcessResult run = pub::runProgram("quick", {}, pub::Capture::Combined, pub::ChildLimit{});
  ::sigaction(SIGCHLD, &before, nullptr);
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_FALSE(run.timedOut);
  EXPECT_EQ(run.output, "00:1c:42:0a:0b:0c\n");
}

TEST_F(Launcher, AChildStartsWithEverySignalAtItsDefault) {
  // What this process ignores or handles, a caller's or its own, and what
  // it blocks: none of it reaches the child's program (a handler never
  // crosses exec; it must not run in the child before it either).
  struct sigaction ignore {
  }, handle{};
  ignore.sa_handler = SIG_IGN;
  handle.sa_handler = [](int) {};
  std::vector<std::pair<int, struct sigaction>> before;
  for (int signo : {SIGQUIT, SIGUSR1, SIGTTOU, SIGRTMIN + 3}) {
    before.push_back({signo, {}});
    ::sigaction(signo, &ignore, &before.back().second);
  }
  before.push_back({SIGUSR2, {}});
  ::sigaction(SIGUSR2, &handle, &before.back().second);
  sigset_t blocked, mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGWINCH);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &mask);
  writeScript(dir.path() / "signals", "exec grep -E '^Sig(Ign|Blk):' /proc/self/status\n");
  pub::ProcessResult run = pub::runProgram("signals", {}, pub::Capture::Combined, pub::ChildLimit{});
  ::pthread_sigmask(SIG_SETMASK, &mask, nullptr);
  for (auto& [signo, action] : before) ::sigaction(signo, &action, nullptr);
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_EQ(run.output, "SigBlk:\t0000000000000000\nSigIgn:\t0000000000000000\n");
}

TEST_F(Launcher, NoProgramIsTakenFromTheCurrentFolder) {
  TempDir cwd;
  writeScript(cwd.path() / "planted", "echo planted\n");
  writeScript(dir.path() / "showpath", "echo \"$PATH\"\n");
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  // An empty PATH entry means the current folder, just as "." does. The three values put one at
  // the end, at the start and, as a dot, in the middle. In the second value the joining colon
  // turns the leading one into "::".
  for (const char* path : {"/usr/bin:/bin:", ":/usr/bin", "/usr/bin:.:/bin"}) {
    SCOPED_TRACE(path);
    // The script folder stays first, so showpath is found while planted exists only in the current
    // folder.
    ScopedEnv env({{"PATH", dir.path().string() + ":" + path}});
    pub::ProcessResult run = pub::runProgram("planted", {}, pub::Capture::Combined, pub::ChildLimit{});
    EXPECT_EQ(run.err.text(), "exec: \"planted\": executable file not found in PATH");
    // A shell the child runs searches only absolute folders too.
    run = pub::runProgram("showpath", {}, pub::Capture::Combined, pub::ChildLimit{});
    std::string shown = run.output;
    EXPECT_EQ(shown.find(":."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("::"), std::string::npos) << shown;
    EXPECT_NE(shown.front(), ':') << shown;
    // The last character is the newline from echo, so the one before it is the last of PATH; a
    // colon there would be a trailing empty entry.
    EXPECT_NE(shown[shown.size() - 2], ':') << shown;
  }
  std::filesystem::current_path(before);
}

TEST_F(Launcher, ArgumentsArriveAsAListWithoutAShell) {
  writeScript(dir.path() / "args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
  pub::ProcessResult run =
      pub::runProgram("args", {"", "a b", "$HOME", "; rm -rf x", "'q'"}, pub::Capture::Combined, pub::ChildLimit{});
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_EQ(run.output, "[][a b][$HOME][; rm -rf x]['q']");
}

TEST_F(Launcher, StandardInputIsTheNullDevice) {
  // $$ is the shell's own pid, so readlink shows the shell's standard input. cat would wait here
  // on an open terminal or pipe, but the null device ends at once and "done" follows.
  writeScript(dir.path() / "reader", "readlink /proc/$$/fd/0\ncat\necho done\n");
  pub::ProcessResult run = pub::runProgram("reader", {}, pub::Capture::Combined, pub::ChildLimit{});
  EXPECT_EQ(run.output, "/dev/null\ndone\n");
}

TEST_F(Launcher, NothingButTheStandardStreamsIsInherited) {
  int leaky = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  // Descriptors 0 to 2 are the standard streams, which a child does have; a lower number would
  // make the check in the script meaningless.
  ASSERT_GE(leaky, 3);
  writeScript(dir.path() / "fds",
              "if [ -e /proc/$$/fd/" + std::to_string(leaky) + " ]; then echo leaked; else echo clean; fi\n");
  pub::ProcessResult run = pub::runProgram("fds", {}, pub::Capture::Combined, pub::ChildLimit{});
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
  // A program named by its path (as /bin/sh is) says why it cannot run.
  const std::string notExecPath = (dir.path() / "notexec").string();
  const std::string missingPath = (dir.path() / "missing").string();
  const std::string named[] = {"exec: \"" + notExecPath + "\": Permission denied",
                               "exec: \"" + missingPath + "\": No such file or directory"};
  for (Case c :
       {Case{"fails", "exit status 3", "partial\n"},
        Case{"collector-no-such-program", "exec: \"collector-no-such-program\": executable file not found in PATH", ""},
        Case{"notexec", "exec: \"notexec\": executable file not found in PATH", ""},
        Case{notExecPath.c_str(), named[0].c_str(), ""}, Case{missingPath.c_str(), named[1].c_str(), ""},
        Case{"killed", "signal: Killed", ""}}) {
    SCOPED_TRACE(c.program);
    pub::ProcessResult run = pub::runProgram(c.program, {}, pub::Capture::Combined, pub::ChildLimit{});
    ASSERT_TRUE(run.err);
    EXPECT_EQ(run.err.text(), c.error);
    EXPECT_EQ(run.output, c.output);
  }
}

TEST_F(Launcher, OutputIsKeptUpToOneMebibyteAndTheRestIsDrained) {
  struct Case {
    size_t printed;
    size_t kept;
  };
  for (Case c : {Case{1048576, 1048576}, Case{3 * 1048576 + 5, 1048576}, Case{1000, 1000}}) {
    SCOPED_TRACE(c.printed);
    // The child's exit status shows that it was never stopped by a full pipe.
    writeScript(dir.path() / "big", "head -c " + std::to_string(c.printed) + " /dev/zero | tr '\\0' x\nexit 0\n");
    pub::ProcessResult run = pub::runProgram("big", {}, pub::Capture::Combined, pub::ChildLimit{});
    EXPECT_EQ(run.err, pub::Error());
    EXPECT_EQ(run.output, std::string(c.kept, 'x'));
  }
}

class BoundedLauncher : public Launcher {
 protected:
  testing_support::ContextGuard context;
};

TEST_F(BoundedLauncher, ATimeOutKillsTheChildAndEverythingItStarted) {
  std::string pidFile = (dir.path() / "helper.pid").string();
  // $! is the pid of the background sleep. It is written out before the script blocks in the
  // second sleep, so the file is there when the one-second limit strikes.
  writeScript(dir.path() / "stuck", "sleep 300 &\necho $! > " + pidFile + "\necho started\nsleep 300\n");
  pub::ProcessResult run = pub::runProgram("stuck", {}, pub::Capture::Combined, pub::ChildLimit{1});
  ASSERT_TRUE(run.err);
  EXPECT_EQ(run.err.text(), "timed out after 1 s");
  EXPECT_TRUE(run.timedOut);
  pid_t helper = std::stoi(testing_support::readFile(pidFile));
  // SIGKILL went to the whole group.
  EXPECT_TRUE(endsSoon(helper)) << "helper " << helper << " still runs";
}

TEST_F(BoundedLauncher, TheGuardKillsTheGroupItWatchesWhenItsOwnerGoes) {
  // Its owner going is its socket reaching its end, which the guard's
  // destruction shows as well as this process's death would.
  struct Case {
    const char* what;
    bool stillWatching;
  };
  for (Case c : {Case{"watching", true}, Case{"told the child is gone", false}}) {
    SCOPED_TRACE(c.what);
    pid_t leader = ::fork();
    if (leader == 0) {
      ::setpgid(0, 0);
      ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The child and this process both call setpgid, so the group exists before the guard watches
    // it, whichever of them runs first.
    ASSERT_GT(leader, 0);
    ::setpgid(leader, leader);
    {
      // The inner block ends the guard's life while the leader still sleeps. In the second case
      // watch(0) comes first and withdraws the group, so the leader must survive the guard's
      // destruction.
      pub::ChildGuard guard;
      guard.watch(leader);
      if (!c.stillWatching) guard.watch(0);
    }
    bool ended = false;
    for (int i = 0; i < 200 && !ended; ++i) {
      // WNOHANG returns 0 while the leader runs and its pid once it has ended. The loop stops at
      // that point because the pid is then reaped and must not be waited for again. The surviving
      // leader costs the full two seconds.
      ended = ::waitpid(leader, nullptr, WNOHANG) == leader;
      if (!ended) ::usleep(10000);
    }
    EXPECT_EQ(ended, c.stillWatching);
    // A leader that was spared is killed and reaped here, so that no process outlives the test.
    if (!ended) {
      ::kill(leader, SIGKILL);
      ::waitpid(leader, nullptr, 0);
    }
  }
}

TEST_F(BoundedLauncher, TheRunsLimitAndItsOwnCutAChildShort) {
  writeScript(dir.path() / "stuck", "sleep 30\n");
  struct Case {
    const char* what;
    pub::ChildLimit limit;
    const char* text;
  };
  pub::ChildLimit run{60, pub::secondsFromNow(1), 7, nullptr};
  pub::ChildLimit own{1};
  for (const Case& c : {Case{"the run's", run, "timed out: the run's limit of 7 s is spent"},
                        Case{"its own", own, "timed out after 1 s"}}) {
    SCOPED_TRACE(c.what);
    auto started = pub::Clock::now();
    pub::ProcessResult result = pub::runProgram("stuck", {}, pub::Capture::Combined, c.limit);
    EXPECT_LT(pub::Clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(result.err.text(), c.text);
    EXPECT_TRUE(result.timedOut);
    EXPECT_FALSE(result.skipped);
  }
}

TEST_F(BoundedLauncher, AHelperHoldingThePipeDoesNotHoldTheRun) {
  // The child ends at once; what it left behind keeps the output pipe open
  // for longer than the time-out. The run ends with the child, and so does
  // the helper.
  std::string pidFile = (dir.path() / "helper.pid").string();
  writeScript(dir.path() / "leaves", "sleep 30 &\necho $! > " + pidFile + "\necho done\n");
  pub::ProcessResult run = pub::runProgram("leaves", {}, pub::Capture::Combined, pub::ChildLimit{5});
  EXPECT_EQ(run.err, pub::Error());
  EXPECT_EQ(run.output, "done\n");
  pid_t helper = std::stoi(testing_support::readFile(pidFile));
  EXPECT_TRUE(endsSoon(helper)) << "helper " << helper << " outlived the run";
}

TEST_F(BoundedLauncher, ChildrenNeverSeeTheSecrets) {
  // Both secret values contain "marker", so one search of the output covers them. The third
  // variable shows that the environment is filtered, not emptied.
  ScopedEnv env({{"COLLECTOR_WXWORK_CORPSECRET", "s3cret-marker"},
                 {"COLLECTOR_WXWORK_CORPID", "corp-marker"},
                 {"COLLECTOR_KEPT", "kept-value"}});
  writeScript(dir.path() / "showenv", "env\n");
  pub::ProcessResult run = pub::runProgram("showenv", {}, pub::Capture::Combined, pub::ChildLimit{});
  EXPECT_EQ(run.output.find("marker"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("COLLECTOR_KEPT=kept-value\n"), std::string::npos);
  EXPECT_NE(run.output.find("PATH="), std::string::npos);
}

}  // namespace
