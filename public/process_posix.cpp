#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>

#include "public/env.h"
#include "public/exit_watch.h"
#include "public/fd_posix.h"
#include "public/process.h"

extern char** environ;

namespace pub {

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// Looked up here so that a missing program is reported before anything is
// started, with the same text as on Windows.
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

// posix_spawn rather than fork: it does not copy this process's mappings,
// which costs far more than the child's own work for a tool this small.
// Its file actions and attributes are each initialised and destroyed in
// pairs; this owns one of them.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)>
class SpawnObject {
 public:
  SpawnObject() { ok_ = Init(&object_) == 0; }
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  ~SpawnObject() {
    if (ok_) Destroy(&object_);
  }
  bool ok() const { return ok_; }
  T* get() { return &object_; }

 private:
  T object_;
  bool ok_ = false;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The child gets this process's environment without the secrets.
std::vector<char*> childEnvironment() {
  std::vector<char*> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    if (!isSecretVariable(text.substr(0, text.find('=')))) env.push_back(*entry);
  }
  env.push_back(nullptr);
  return env;
}

// The child leads a process group of its own, so that a time-out can kill
// everything it started, and gets the default action for SIGPIPE back (this
// process ignores it).
int ownGroupDefaultSignals(SpawnAttributes& attributes) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  int rc = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  short flags = 0;
  if (rc == 0) rc = posix_spawnattr_getflags(attributes.get(), &flags);
  if (rc == 0) rc = posix_spawnattr_setflags(attributes.get(), flags | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
  return rc;
}

// Nothing but the three standard streams reaches the child.
int closeOtherDescriptors(SpawnActions& actions, SpawnAttributes& attributes) {
#ifdef __APPLE__
  (void)actions;
  short flags = 0;
  int rc = posix_spawnattr_getflags(attributes.get(), &flags);
  return rc ? rc : posix_spawnattr_setflags(attributes.get(), flags | POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
  (void)attributes;
  return posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
#endif
}

// Appends what can be read now; false once the pipe is at its end.
bool readAvailable(int fd, std::string& output) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    appendKept(output, buffer, static_cast<size_t>(n));
  }
}

bool reaped(pid_t pid, int& status, int options) {
  for (;;) {
    pid_t rc = ::waitpid(pid, &status, options);
    if (rc < 0 && errno == EINTR) continue;
    return rc == pid;
  }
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
  argv.reserve(argvStrings.size() + 1);
  for (std::string& a : argvStrings) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env = childEnvironment();

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.err = Error("cannot start " + program + ": pipe: " + osErrorText(errno));
    return result;
  }
  UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
  SpawnActions actions;
  SpawnAttributes attributes;
  int rc = actions.ok() && attributes.ok() ? 0 : ENOMEM;
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  if (rc == 0) {
    rc = capture == Capture::Combined
             ? posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO)
             : posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  if (rc == 0) rc = closeOtherDescriptors(actions, attributes);
  if (rc == 0) rc = ownGroupDefaultSignals(attributes);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), env.data());
  if (rc != 0) {
    result.err = Error("cannot start " + program + ": " + osErrorText(rc));
    return result;
  }
  writeEnd.reset();
  ::fcntl(readEnd.get(), F_SETFL, ::fcntl(readEnd.get(), F_GETFL) | O_NONBLOCK);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(ChildTimeoutSeconds);
  int status = 0;
  bool exited = false, open = true;
  std::chrono::microseconds pause(20);
  UniqueFd watch = watchExit(pid);
  // Until the child has exited: read what comes. A helper it left behind may
  // hold the pipe open for ever, so the end of the pipe is not awaited after
  // that. With a descriptor for the exit, one poll waits for both; without,
  // look every few milliseconds whether the child is gone.
  while (!exited) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) break;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (watch.get() >= 0) {
      pollfd p[2]{{open ? readEnd.get() : -1, POLLIN, 0}, {watch.get(), POLLIN, 0}};
      int ready = ::poll(p, 2, static_cast<int>(std::min<long long>(left, 60000)));
      if (ready > 0 && p[0].revents != 0) open = readAvailable(readEnd.get(), result.output);
    } else if (open) {
      pollfd p{readEnd.get(), POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 20)));
      if (ready > 0) open = readAvailable(readEnd.get(), result.output);
    } else {
      // The pipe is at its end, so the child is about to exit: look again
      // soon, then less often.
      std::this_thread::sleep_for(std::min(pause, std::chrono::microseconds(left * 1000)));
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
    exited = reaped(pid, status, WNOHANG);
  }
  if (!exited) {
    ::kill(-pid, SIGKILL);
    reaped(pid, status, 0);
    result.err = Error("timed out after " + std::to_string(ChildTimeoutSeconds) + " s");
    result.timedOut = true;
    return result;
  }
  if (open) readAvailable(readEnd.get(), result.output);
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.err = Error("exit status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    result.err = Error("signal: " + std::string(strsignal(WTERMSIG(status))));
  }
  return result;
}

}  // namespace pub
