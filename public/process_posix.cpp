#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "public/env.h"
#include "public/process.h"

extern char** environ;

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

// Nothing but the three standard streams reaches the child.
int closeOtherDescriptors(SpawnActions& actions, SpawnAttributes& attributes) {
#ifdef __APPLE__
  (void)actions;
  return posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_CLOEXEC_DEFAULT);
#else
  (void)attributes;
  return posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
#endif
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

  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.err = Error("cannot start " + program + ": pipe: " + osErrorText(errno));
    return result;
  }
  Fd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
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
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), environ);
  if (rc != 0) {
    result.err = Error("cannot start " + program + ": " + osErrorText(rc));
    return result;
  }
  writeEnd.reset();

  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
    result.err = Error("exit status " + std::to_string(WEXITSTATUS(status)));
  } else if (WIFSIGNALED(status)) {
    result.err = Error("signal: " + std::string(strsignal(WTERMSIG(status))));
  }
  return result;
}

}  // namespace pub
