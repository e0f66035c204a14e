#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>

#include "public/child.h"
#include "public/env.h"
#include "public/exit_watch.h"
#include "public/fd_posix.h"
#include "public/guard_watch.h"
#include "public/process.h"
#include "public/program_search.h"
#include "public/settings.h"
#include "public/start_child.h"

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
  // Then end as the caller expects of this signal: by it, unblocked here
  // so that it ends the process at once. As PID 1 of a PID namespace (a
  // container without an init) its default action is to be ignored: the
  // process then exits with the status a shell gives that death.
  ::signal(signo, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signo);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signo);
  ::_exit(128 + signo);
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

// The signals a child must set back to their default action before it
// becomes its program: those ignored here (this process ignores SIGPIPE
// and SIGXFSZ, and its caller may have ignored others), which stay ignored
// across exec, and those with a handler, which must not run in the child
// before then. Read from the system's account of this process where it
// gives one (Linux's /proc), so that a child sets a handful rather than
// every signal; without it, `all`.
struct SignalsToReset {
  bool all = true;
  std::uint64_t mask = 0;  // bit n-1: signal n
};

bool parseSignalMask(const char* text, const char* name, std::uint64_t& mask) {
  const char* at = std::strstr(text, name);
  if (!at) return false;
  char* end = nullptr;
  errno = 0;
  mask = std::strtoull(at + std::strlen(name), &end, 16);
  return errno == 0 && end != at + std::strlen(name);
}

SignalsToReset signalsToReset() {
  SignalsToReset reset;
  UniqueFd status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC));
  if (status.get() < 0) return reset;
  char text[8192];
  size_t have = 0;
  for (;;) {
    ssize_t n = ::read(status.get(), text + have, sizeof text - 1 - have);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    have += static_cast<size_t>(n);
  }
  text[have] = '\0';
  std::uint64_t ignored = 0, caught = 0;
  if (parseSignalMask(text, "\nSigIgn:", ignored) && parseSignalMask(text, "\nSigCgt:", caught)) {
    reset.all = false;
    reset.mask = ignored | caught;
  }
  return reset;
}

// What a started child does before it becomes another program: only calls
// that are safe between fork and exec in a process with threads (no
// allocation, no lock). Every signal gets its default action back and the
// mask is emptied, whatever mask its caller passed down.
void defaultSignalsAfterFork(const SignalsToReset& reset) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int signo = 1; signo < NSIG; ++signo) {
    if (signo == SIGKILL || signo == SIGSTOP) continue;
    if (!reset.all && (signo > 64 || (reset.mask >> (signo - 1) & 1) == 0)) continue;
    ::sigaction(signo, &byDefault, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace

pid_t forkWatcher(int socket, int limit) {
  pid_t forked = ::fork();
  if (forked == 0) {
    settleWatcher(socket, limit);
    watchGroups(STDIN_FILENO);
  }
  return forked;
}

namespace {

// Every descriptor from 3 on closes at exec: the report pipe stays open
// until then, so that a failed exec can still be told.
void closeOnExecFromThree(int limit) {
#if defined(__linux__) && defined(CLOSE_RANGE_CLOEXEC)
  if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
#endif
  for (int fd = 3; fd < limit; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) closeOnExec(fd);
  }
}

int descriptorLimit() {
  long limit = ::sysconf(_SC_OPEN_MAX);
  return limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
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

void openClosedStandardStreams() {
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number: this one.
    int opened = ::open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != fd) {
      ::dup2(opened, fd);
      ::close(opened);
    }
  }
}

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

namespace {

void tellGroup(int socket, GroupMessage group) {
  if (socket >= 0) (void)::send(socket, &group, sizeof group, MSG_NOSIGNAL);
}

}  // namespace

struct ChildGuard::State {
  UniqueFd socket;  // this process's end; the watcher reads the other
  pid_t pid = -1;
  bool tried = false;

  // The watcher, started once. It is born with every signal held, and
  // keeps them so: none of this process's handlers ever runs in it, and
  // only SIGKILL ends it before its work is done.
  Error start() {
    tried = true;
    int ends[2];
    if (socketpairCloseOnExec(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return Error("socketpair: " + osErrorText(errno));
    UniqueFd ours(ends[0]), theirs(ends[1]);
    int limit = descriptorLimit();
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t forked = startWatcher(theirs.get(), limit);
    int error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (forked < 0) return Error("fork: " + osErrorText(error));
    ::setpgid(forked, forked);
    pid = forked;
    socket.reset(ours.release());
    return {};
  }
};

ChildGuard::ChildGuard() : state_(std::make_unique<State>()) {}

ChildGuard::~ChildGuard() {
  if (state_->pid <= 0) return;
  // Its input ends: the watcher exits at once, killing nothing (it was
  // last told 0). Nothing waits for that: it is reaped here if it is
  // already gone, and otherwise by whoever reaps this process's children
  // once this process ends (a moment later, for the tool).
  state_->socket.reset();
  ::waitpid(state_->pid, nullptr, WNOHANG);
}

int ChildGuard::childSocket() noexcept {
  (void)start();
  return state_->socket.get();
}

Error ChildGuard::start() noexcept {
  try {
    return state_->tried ? Error() : state_->start();
  } catch (...) {
    return Error("out of memory");
  }
}

void ChildGuard::watch(long group) noexcept {
  // A watcher that is gone guards nothing; that is no reason to stop.
  tellGroup(childSocket(), group);
}

namespace child {

std::string whyNotRunnable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return osErrorText(errno);
  if (!S_ISREG(st.st_mode)) return "not a regular file";
  return ::access(path.c_str(), X_OK) == 0 ? "executable file not found" : osErrorText(errno);
}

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

namespace {

// What a forked child is given, all of it made before the fork: after it
// the child allocates nothing.
struct ChildPlan {
  const char* path;
  char* const* argv;
  char* const* env;
  int in, out, err;  // its standard streams
  int guard;         // the watcher's socket, or -1
  int report;        // close-on-exec: gets the exec's errno if it fails
  int limit;         // the descriptor table's size
  SignalsToReset signals;
};

[[noreturn]] void becomeChild(const ChildPlan& p) {
  // A group of its own, so that a time-out can kill everything it starts;
  // the watcher has it before the program runs a single instruction.
  ::setpgid(0, 0);
  tellGroup(p.guard, ::getpid());
  defaultSignalsAfterFork(p.signals);
  ::dup2(p.in, STDIN_FILENO);
  ::dup2(p.out, STDOUT_FILENO);
  ::dup2(p.err, STDERR_FILENO);
  // Everything else closes at exec, what the caller left open too.
  closeOnExecFromThree(p.limit);
  ::execve(p.path, p.argv, p.env);
  int error = errno;
  if (::write(p.report, &error, sizeof error) < 0) ::_exit(126);
  ::_exit(127);
}

void startedChild(void* plan) { becomeChild(*static_cast<const ChildPlan*>(plan)); }

// The errno of a failed exec, or 0 once the child runs its program.
int execOutcome(int report) {
  int error = 0;
  for (;;) {
    ssize_t n = ::read(report, &error, sizeof error);
    if (n < 0 && errno == EINTR) continue;
    return n == static_cast<ssize_t>(sizeof error) ? error : 0;
  }
}

}  // namespace

Error Running::start(const std::string& path, const std::string& program, const std::vector<std::string>& args,
                     bool errorsApart) {
  std::vector<std::string> argvStrings{program};
  argvStrings.insert(argvStrings.end(), args.begin(), args.end());
  std::vector<char*> argv = pointers(argvStrings);
  std::vector<std::string> envStrings = childEnvironment();
  std::vector<char*> env = pointers(envStrings);
  auto failed = [&](const char* step) { return Error("cannot start " + program + ": " + step + osErrorText(errno)); };
  int outPipe[2], errPipe[2] = {-1, -1}, reportPipe[2];
  if (pipeCloseOnExec(outPipe) != 0) return failed("pipe: ");
  UniqueFd readEnd(outPipe[0]), writeEnd(outPipe[1]);
  if (errorsApart && pipeCloseOnExec(errPipe) != 0) return failed("pipe: ");
  UniqueFd errRead(errPipe[0]), errWrite(errPipe[1]);
  if (pipeCloseOnExec(reportPipe) != 0) return failed("pipe: ");
  UniqueFd reportRead(reportPipe[0]), reportWrite(reportPipe[1]);
  UniqueFd null(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  if (null.get() < 0) return failed("/dev/null: ");
  ChildPlan plan{path.c_str(),
                 argv.data(),
                 env.data(),
                 null.get(),
                 writeEnd.get(),
                 errorsApart ? errWrite.get() : writeEnd.get(),
                 state_->guard ? state_->guard->childSocket() : -1,
                 reportWrite.get(),
                 descriptorLimit(),
                 signalsToReset()};
  pid_t pid = -1;
  {
    // No ending signal runs its handler in the child, nor in this process
    // before the child's group is known to it.
    EndingSignalsHeld held;
    pid = startChild(startedChild, &plan);
    if (pid < 0) return failed("fork: ");
    // Its group as the child makes it, should this process look first.
    ::setpgid(pid, pid);
    state_->pid = pid;
    runningGroup.store(pid);
  }
  reportWrite.reset();
  if (int error = execOutcome(reportRead.get())) {
    state_->reap();
    return Error("cannot start " + program + ": " + osErrorText(error));
  }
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
