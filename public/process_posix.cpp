#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "public/env.h"
#include "public/process.h"

namespace pub {

namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looked up here rather than in the child, so that the child only execs.
std::string findProgram(const std::string& program) {
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : "";
  std::string path = GetEnv("PATH");
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= path.size()) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    if (isExecutableFile(candidate)) return candidate;
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  return "";
}

[[noreturn]] void childFails(int reportFd, int error) {
  ssize_t ignored = ::write(reportFd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Between fork and exec: only async-signal-safe calls.
[[noreturn]] void becomeChild(const char* path, char* const argv[], int outFd, int errFd, int reportFd) {
  int nullIn = ::open("/dev/null", O_RDONLY);
  if (nullIn < 0) childFails(reportFd, errno);
  if (::dup2(nullIn, STDIN_FILENO) < 0 || ::dup2(outFd, STDOUT_FILENO) < 0 || ::dup2(errFd, STDERR_FILENO) < 0) {
    childFails(reportFd, errno);
  }
  long maxFd = ::sysconf(_SC_OPEN_MAX);
  if (maxFd < 0 || maxFd > 65536) maxFd = 65536;
  for (int fd = 3; fd < maxFd; ++fd) {
    if (fd != reportFd) ::close(fd);
  }
  ::execv(path, argv);
  childFails(reportFd, errno);
}

}  // namespace

ProcessResult runProgram(const std::string& program, const std::vector<std::string>& args, Capture capture) {
  ProcessResult result;
  std::string path = findProgram(program);
  if (path.empty()) {
    result.err = Error("exec: \"" + program + "\": executable file not found in PATH");
    return result;
  }
  std::vector<std::string> argvStrings;
  argvStrings.push_back(program);
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2], reportFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.err = Error("cannot start " + program + ": pipe: " + osErrorText(errno));
    return result;
  }
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  if (::pipe2(reportFds, O_CLOEXEC) != 0) {
    result.err = Error("cannot start " + program + ": pipe: " + osErrorText(errno));
    return result;
  }
  Fd reportRead(reportFds[0]), reportWrite(reportFds[1]);
  Fd nullErr;
  if (capture == Capture::OutputOnly) {
    nullErr.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (nullErr.get() < 0) {
      result.err = Error("cannot start " + program + ": /dev/null: " + osErrorText(errno));
      return result;
    }
  }
  int errTarget = capture == Capture::Combined ? writeEnd.get() : nullErr.get();

  pid_t pid = ::fork();
  if (pid < 0) {
    result.err = Error("cannot start " + program + ": fork: " + osErrorText(errno));
    return result;
  }
  if (pid == 0) becomeChild(path.c_str(), argv.data(), writeEnd.get(), errTarget, reportWrite.get());

  writeEnd.reset();
  reportWrite.reset();
  nullErr.reset();

  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  int childError = 0;
  ssize_t reported;
  do {
    reported = ::read(reportRead.get(), &childError, sizeof childError);
  } while (reported < 0 && errno == EINTR);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (reported == static_cast<ssize_t>(sizeof childError)) {
    result.err = Error("cannot start " + program + ": " + osErrorText(childError));
  } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.err = Error("exit status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    result.err = Error("signal: " + std::string(strsignal(WTERMSIG(status))));
  }
  return result;
}

}  // namespace pub
