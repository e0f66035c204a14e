#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <thread>

#include "public/child.h"
#include "public/env.h"
#include "public/exit_watch.h"
#include "public/fd_posix.h"
#include "public/process.h"
#include "public/program_search.h"
#include "public/settings.h"

extern char** environ;

namespace pub {

namespace {

// The process group of the child now running, for the signal handler: 0
// when there is none. Cleared before the child is reaped, after which its
// group id may belong to someone else.
std::atomic<pid_t> runningGroup{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read in a signal handler");

constexpr int EndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

void endRun(int signo) {
  pid_t group = runningGroup.load();
  if (group > 0) ::kill(-group, SIGKILL);
  // Then end as the caller expects of this signal.
  ::signal(signo, SIG_DFL);
  ::raise(signo);
}

bool isExecutableFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string joined(const std::vector<std::string>& dirs) {
  std::string path;
  for (const std::string& dir : dirs) path += (path.empty() ? "" : ":") + dir;
  return path;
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

// The child gets this process's environment without the secrets, and a
// PATH of only its absolute folders: a shell it runs searches that PATH
// itself, and an empty entry there means the current folder.
std::vector<std::string> childEnvironment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry; ++entry) {
    std::string_view text(*entry);
    std::string_view name = text.substr(0, text.find('='));
    if (isSecretVariable(name)) continue;
    if (name == "PATH") {
      env.push_back("PATH=" + joined(posixSearchDirectories(std::string(text.substr(5)))));
    } else {
      env.emplace_back(text);
    }
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> list;
  list.reserve(strings.size() + 1);
  for (std::string& s : strings) list.push_back(s.data());
  list.push_back(nullptr);
  return list;
}

// The child leads a process group of its own, so that a time-out can kill
// everything it started; and starts with every signal's
// default action (this process ignores SIGPIPE, and its caller may have
// ignored others) and an empty signal mask, whatever mask its caller
// passed down.
int ownGroupDefaultSignals(SpawnAttributes& attributes) {
  sigset_t defaults, mask;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&mask);
  int rc = posix_spawnattr_setpgroup(attributes.get(), 0);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attributes.get(), &defaults);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attributes.get(), &mask);
  short flags = 0;
  if (rc == 0) rc = posix_spawnattr_getflags(attributes.get(), &flags);
  if (rc == 0) {
    rc = posix_spawnattr_setflags(attributes.get(),
                                  flags | POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  }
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
bool readAvailable(int fd, std::string& output, size_t limit) {
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    if (n <= 0) return false;
    appendKept(output, buffer, static_cast<size_t>(n), limit);
  }
}

// The ending signals held off while a child starts, so that none comes
// between its start and its group being known to the handler.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int signo : EndingSignals) sigaddset(&held, signo);
    ::pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;
  ~EndingSignalsHeld() { ::pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

 private:
  sigset_t before_;
};

}  // namespace

void takeChargeOfChildren() {
  // A caller that ignores SIGCHLD would have every child reaped by the
  // kernel, and no wait would ever see it exit.
  ::signal(SIGCHLD, SIG_DFL);
  // A caller that blocks the ending signals (a runner that sigwait()s
  // passes its mask across exec) would have SIGTERM wait for the run's end.
  sigset_t ours;
  sigemptyset(&ours);
  sigaddset(&ours, SIGCHLD);
  for (int signo : EndingSignals) sigaddset(&ours, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &ours, nullptr);
  for (int signo : EndingSignals) {
    struct sigaction old {};
    if (::sigaction(signo, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = endRun;
    sigemptyset(&action.sa_mask);
    for (int other : EndingSignals) sigaddset(&action.sa_mask, other);
    ::sigaction(signo, &action, nullptr);
  }
}

// The watcher: a shell that keeps the last group it was told of and, once
// its input reaches its end (this process is gone, however it went), kills
// that group. Its own process group keeps it out of a kill of its caller's.
constexpr const char* GuardScript =
    "g=0\n"
    "while read -r n; do g=$n; done\n"
    "[ \"$g\" != 0 ] && kill -9 -\"$g\"\n";

struct ChildGuard::State {
  UniqueFd socket;  // this process's end; the watcher reads the other
  pid_t pid = -1;
  bool tried = false;

  // The watcher, started with the first child.
  void start() {
    tried = true;
    int ends[2];
    if (socketpairCloseOnExec(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
    UniqueFd ours(ends[0]), theirs(ends[1]);
    SpawnActions actions;
    SpawnAttributes attributes;
    int rc = actions.ok() && attributes.ok() ? 0 : ENOMEM;
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), theirs.get(), STDIN_FILENO);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = closeOtherDescriptors(actions, attributes);
    if (rc == 0) rc = ownGroupDefaultSignals(attributes);
    std::string shell = "/bin/sh", dashC = "-c", script = GuardScript, path = "PATH=/usr/bin:/bin";
    char* argv[] = {shell.data(), dashC.data(), script.data(), nullptr};
    char* env[] = {path.data(), nullptr};
    if (rc == 0 && posix_spawn(&pid, shell.c_str(), actions.get(), attributes.get(), argv, env) == 0) {
      socket.reset(ours.release());
    }
  }
};

ChildGuard::ChildGuard() : state_(std::make_unique<State>()) {}

ChildGuard::~ChildGuard() {
  if (state_->pid <= 0) return;
  // Its input ends: the watcher exits at once, killing nothing.
  state_->socket.reset();
  for (int i = 0; i < 100; ++i) {
    pid_t rc = ::waitpid(state_->pid, nullptr, WNOHANG);
    if (rc != 0 && !(rc < 0 && errno == EINTR)) return;
    ::usleep(1000);
  }
}

void ChildGuard::watch(long group) noexcept {
  State& s = *state_;
  if (!s.tried) s.start();
  if (s.socket.get() < 0) return;
  char line[24];
  int n = std::snprintf(line, sizeof line, "%ld\n", group);
  // A watcher that is gone guards nothing; that is no reason to stop.
  if (n > 0) (void)::send(s.socket.get(), line, static_cast<size_t>(n), MSG_NOSIGNAL);
}

namespace child {

std::string locate(const std::string& program) {
  if (program.find('/') != std::string::npos) return isExecutableFile(program) ? program : "";
  for (const std::string& dir : posixSearchDirectories(GetEnv("PATH"))) {
    std::string candidate = dir;
    candidate.append("/").append(program);
    if (isExecutableFile(candidate)) return candidate;
  }
  return "";
}

struct Running::State {
  ChildGuard* guard = nullptr;
  pid_t pid = -1;
  UniqueFd output, errors;  // the read ends; errors only with Capture::OutputOnly
  UniqueFd watch;           // readable once the child has exited, where the system offers one
  bool exited = false;      // seen to have exited, not yet reaped
  bool gone = false;        // reaped (by us, or by the kernel when SIGCHLD is ignored), or given up
  int status = 0;

  // Whether the child has exited, without reaping it: while it is a
  // zombie its process group id stays its own.
  bool exitSeen() {
    if (exited || gone) return true;
    for (;;) {
      siginfo_t info{};
      int rc = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
      if (rc < 0 && errno == EINTR) continue;
      if (rc < 0) return forget();  // ECHILD: reaped by someone else
      exited = info.si_pid == pid;
      return exited;
    }
  }
  // The child is no longer ours to signal or to wait for.
  bool forget() {
    noLongerRunning();
    gone = true;
    return true;
  }
  void reap() {
    noLongerRunning();
    for (;;) {
      pid_t rc = ::waitpid(pid, &status, 0);
      if (rc < 0 && errno == EINTR) continue;
      break;
    }
    gone = true;
  }
  // Before the child is reaped: its group id may then be someone else's.
  void noLongerRunning() {
    runningGroup.store(0);
    if (guard) guard->watch(0);
  }
  // Reads what arrives within `ms` on the open pipes, waking early when
  // the child exits where there is a descriptor for that.
  void readFor(std::string& outText, std::string& errText, int ms) {
    pollfd p[3]{{output.get(), POLLIN, 0}, {errors.get(), POLLIN, 0}, {watch.get(), POLLIN, 0}};
    if (::poll(p, 3, ms) <= 0) return;
    if (p[0].revents != 0 && !readAvailable(output.get(), outText, MaxChildOutput)) output.reset();
    if (p[1].revents != 0 && !readAvailable(errors.get(), errText, MaxChildErrorOutput)) errors.reset();
  }
};

Running::Running(ChildGuard* guard) : state_(std::make_unique<State>()) { state_->guard = guard; }

Running::~Running() {
  if (state_->pid > 0 && !state_->gone) kill(Clock::now() + KillGrace);
}

Error Running::start(const std::string& path, const std::string& program, const std::vector<std::string>& args,
                     bool errorsApart) {
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argvStrings);
  std::vector<std::string> envStrings = childEnvironment();
  std::vector<char*> env = pointers(envStrings);

  int outPipe[2], errPipe[2] = {-1, -1};
  if (pipeCloseOnExec(outPipe) != 0) return Error("cannot start " + program + ": pipe: " + osErrorText(errno));
  UniqueFd readEnd(outPipe[0]), writeEnd(outPipe[1]);
  if (errorsApart && pipeCloseOnExec(errPipe) != 0) {
    return Error("cannot start " + program + ": pipe: " + osErrorText(errno));
  }
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);
  SpawnActions actions;
  SpawnAttributes attributes;
  EndingSignalsHeld held;
  int rc = actions.ok() && attributes.ok() ? 0 : ENOMEM;
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDOUT_FILENO);
  if (rc == 0) {
    rc = posix_spawn_file_actions_adddup2(actions.get(), errorsApart ? errWrite.get() : writeEnd.get(), STDERR_FILENO);
  }
  if (rc == 0) rc = closeOtherDescriptors(actions, attributes);
  if (rc == 0) rc = ownGroupDefaultSignals(attributes);
  // The watcher is up before the first child starts: a death of this
  // process right after the start still takes the child with it.
  if (rc == 0 && state_->guard) state_->guard->watch(0);
  pid_t pid = -1;
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data(), env.data());
  if (rc != 0) return Error("cannot start " + program + ": " + osErrorText(rc));
  state_->pid = pid;
  runningGroup.store(pid);
  if (state_->guard) state_->guard->watch(pid);
  for (UniqueFd* end : {&readEnd, &errRead}) {
    if (end->get() >= 0) ::fcntl(end->get(), F_SETFL, ::fcntl(end->get(), F_GETFL) | O_NONBLOCK);
  }
  state_->output.reset(readEnd.release());
  state_->errors.reset(errRead.release());
  state_->watch.reset(watchExit(pid).release());
  return {};
}

bool Running::awaitExit(std::string& outText, std::string& errText, Clock::time_point deadline) {
  State& s = *state_;
  std::chrono::microseconds pause(20);
  // Until the child has exited: read what comes. A helper it left behind
  // may hold a pipe open for ever, so the end of the pipes is not awaited
  // after that. With a descriptor for the exit, one poll waits for both;
  // without, look every few milliseconds whether the child is gone.
  while (!s.exitSeen()) {
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    if (s.watch.get() >= 0) {
      s.readFor(outText, errText, static_cast<int>(std::min<long long>(left, 60000)));
    } else if (s.output.get() >= 0 || s.errors.get() >= 0) {
      s.readFor(outText, errText, static_cast<int>(std::min<long long>(left, 20)));
    } else {
      // The pipes are at their end, so the child is about to exit: look
      // again soon, then less often.
      std::this_thread::sleep_for(std::min(pause, std::chrono::microseconds(left * 1000)));
      pause = std::min(pause * 2, std::chrono::microseconds(2000));
    }
  }
  // What the child left running goes with it, while its group id is still
  // its own; then what is left in the pipes is read.
  if (!s.gone) ::kill(-s.pid, SIGKILL);
  if (s.output.get() >= 0) readAvailable(s.output.get(), outText, MaxChildOutput);
  if (s.errors.get() >= 0) readAvailable(s.errors.get(), errText, MaxChildErrorOutput);
  if (!s.gone) s.reap();
  return true;
}

void Running::kill(Clock::time_point until) {
  State& s = *state_;
  if (s.pid <= 0 || s.gone) return;
  s.exitSeen();
  if (!s.gone) ::kill(-s.pid, SIGKILL);
  std::chrono::microseconds pause(100);
  while (!s.exitSeen() && Clock::now() < until) {
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
  if (s.gone) return;
  if (s.exited) {
    s.reap();
  } else {
    s.forget();  // stuck where SIGKILL cannot reach it yet: given up
  }
}

Ending Running::ending() const {
  const State& s = *state_;
  Ending ending;
  // Reaped by the kernel (SIGCHLD ignored), its status is unknown: the
  // output is all there is.
  if (WIFEXITED(s.status)) ending.code = WEXITSTATUS(s.status);
  if (WIFSIGNALED(s.status)) ending.signal = strsignal(WTERMSIG(s.status));
  return ending;
}

}  // namespace child

}  // namespace pub
