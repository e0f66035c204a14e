#include <algorithm>
#include <atomic>
#include <cwchar>

#include "public/account.h"
#include "public/child.h"
#include "public/cmdline_quote.h"
#include "public/env.h"
#include "public/process.h"
#include "public/program_search.h"
#include "public/settings.h"
#include "public/text.h"
#include "public/wide_win32.h"

namespace pub {

namespace {

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool endsWithExtension(const std::string& name, const std::vector<std::string>& extensions) {
  size_t dot = name.rfind('.');
  return dot != std::string::npos &&
         std::find(extensions.begin(), extensions.end(), lowerAscii(name.substr(dot))) != extensions.end();
}

// Only the absolute folders of PATH, never the current folder or the folder
// of this executable (CreateProcessW's own search tries both first, which
// is how a planted powershell.exe would run); then the system's own copy.
std::wstring findProgram(const std::string& program) {
  if (program.find_first_of("\\/:") != std::string::npos) return isFile(widen(program)) ? widen(program) : L"";
  std::vector<std::string> extensions = programExtensions(GetEnv("PATHEXT"));
  bool hasExtension = endsWithExtension(program, extensions);
  // A service account takes nothing from PATH (see systemToolsOnly).
  std::vector<std::string> dirs;
  if (!systemToolsOnly(processAccount())) dirs = searchDirectories(GetEnv("PATH"));
  for (const std::string& dir : dirs) {
    std::wstring base = widen(dir);
    if (base.back() != L'\\' && base.back() != L'/') base += L'\\';
    base += widen(program);
    if (hasExtension && isFile(base)) return base;
    for (const std::string& ext : extensions) {
      if (isFile(base + widen(ext))) return base + widen(ext);
    }
  }
  std::string below = systemCopyBelowSystemDir(program);
  wchar_t system[MAX_PATH];
  UINT n = below.empty() ? 0 : GetSystemDirectoryW(system, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return L"";
  std::wstring copy = std::wstring(system, n) + widen(below);
  return isFile(copy) ? copy : L"";
}

// This process's environment without the secrets, as a block for
// CreateProcessW.
std::wstring childEnvironment() {
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  if (!strings) return block;
  for (const wchar_t* entry = strings; *entry; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    // Names like "=C:" (the current folder of a drive) start with '='.
    size_t equals = text.find(L'=', 1);
    if (isSecretVariable(narrow(text.substr(0, equals)))) continue;
    block.append(text);
    block.push_back(L'\0');
  }
  FreeEnvironmentStringsW(strings);
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

// A job that kills every process in it when its last handle closes, so that
// nothing the child started outlives a time-out.
Handle killOnCloseJob() {
  Handle job(CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return job;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) job.reset();
  return job;
}

Handle openNul(DWORD access) {
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  return Handle(CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr));
}

class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE>& handles) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    buffer_.resize(size);
    list_ = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
    ok_ = InitializeProcThreadAttributeList(list_, 1, 0, &size) &&
          UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                    handles.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  ~AttributeList() {
    if (list_) DeleteProcThreadAttributeList(list_);
  }
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return ok_ ? list_ : nullptr; }

 private:
  std::vector<char> buffer_;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
  bool ok_ = false;
};

Error startFailure(const std::string& program, const char* step) {
  return Error("cannot start " + program + ": " + step + ": " + osErrorText(static_cast<int>(GetLastError())));
}

// Appends what the pipe holds now; false once it is at its end.
bool readAvailable(const Handle& pipe, std::string& output, size_t limit) {
  char buffer[65536];
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe.get(), nullptr, 0, nullptr, &available, nullptr)) return false;
    if (available == 0) return true;
    DWORD n = 0;
    if (!ReadFile(pipe.get(), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) return false;
    appendKept(output, buffer, n, limit);
  }
}

// A child outside a job of its own (see planChildJob), for the console
// handler: nothing else would end it with the run.
std::atomic<HANDLE> unjobbedChild{nullptr};

BOOL WINAPI endUnjobbedChild(DWORD) {
  if (HANDLE child = unjobbedChild.load()) TerminateProcess(child, 1);
  return FALSE;  // and the default handling ends this process
}

// Whether the job this process runs in (if any) lets a child break away.
bool outerJobAllowsBreakaway() {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  if (!QueryInformationJobObject(nullptr, JobObjectExtendedLimitInformation, &limits, sizeof limits, nullptr)) {
    return false;
  }
  return (limits.BasicLimitInformation.LimitFlags & JOB_OBJECT_LIMIT_BREAKAWAY_OK) != 0;
}

}  // namespace

// Ctrl-C, Ctrl-Break and closing the console end this process by default,
// and a child in its kill-on-close job ends with it; only a child that had
// to run outside a job needs a handler.
void takeChargeOfChildren() { SetConsoleCtrlHandler(endUnjobbedChild, TRUE); }

// Every child runs in a job that kills on close: nothing to watch.
struct ChildGuard::State {};
ChildGuard::ChildGuard() = default;
ChildGuard::~ChildGuard() = default;
void ChildGuard::watch(long) noexcept {}
int ChildGuard::childSocket() noexcept { return -1; }
Error ChildGuard::start() noexcept { return {}; }
void openClosedStandardStreams() {}

namespace child {

std::string locate(const std::string& program) { return narrow(findProgram(program)); }
std::string whyNotRunnable(const std::string&) { return "executable file not found"; }

struct Running::State {
  Handle process, job, output, errors;
  bool inJob = false;
  bool exited = false;
  bool killed = false;  // killed and waited for as long as the run allows

  void readAll(std::string& outText, std::string& errText) {
    if (output.valid() && !readAvailable(output, outText, MaxChildOutput)) output.reset();
    if (errors.valid() && !readAvailable(errors, errText, MaxChildErrorOutput)) errors.reset();
  }
  Error startInJob(const std::wstring& path, std::wstring& commandLine, std::wstring& environment,
                   STARTUPINFOEXW& startup, DWORD flags, const std::string& program);
};

Running::Running(ChildGuard*) : state_(std::make_unique<State>()) {}

Running::~Running() {
  if (state_->process.valid() && !state_->exited) kill(Clock::now() + KillGrace);
}

namespace {

// The child's pipes: its output (and its standard error into the same one,
// or with `apart` into one of its own), their read ends not inherited.
struct ChildPipes {
  Handle readEnd, writeEnd, errRead, errWrite;
  bool make(bool apart) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readRaw = nullptr, writeRaw = nullptr;
    // A large buffer: the child is read in turns with watching it.
    if (!CreatePipe(&readRaw, &writeRaw, &inherit, static_cast<DWORD>(MaxChildOutput))) return false;
    readEnd.reset(readRaw);
    writeEnd.reset(writeRaw);
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    if (!apart) return true;
    if (!CreatePipe(&readRaw, &writeRaw, &inherit, static_cast<DWORD>(MaxChildErrorOutput))) return false;
    errRead.reset(readRaw);
    errWrite.reset(writeRaw);
    SetHandleInformation(errRead.get(), HANDLE_FLAG_INHERIT, 0);
    return true;
  }
  HANDLE errTarget() const { return errWrite.valid() ? errWrite.get() : writeEnd.get(); }
};

}  // namespace

// Started suspended until it is in the job, so that nothing it starts
// escapes; where an outer job refuses nesting, started again breaking away
// from it. Without a window of its own (a console is made for it, never
// shown, and it cannot change the mode of ours).
Error Running::State::startInJob(const std::wstring& path, std::wstring& commandLine, std::wstring& environment,
                                 STARTUPINFOEXW& startup, DWORD flags, const std::string& program) {
  State& s = *this;
  s.job = killOnCloseJob();
  flags |= CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT;
  Handle thread;
  for (bool brokeAway = false;;) {
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, environment.data(), nullptr,
                        &startup.StartupInfo, &info)) {
      return startFailure(program, "CreateProcess");
    }
    s.process.reset(info.hProcess);
    thread.reset(info.hThread);
    s.inJob = s.job.valid() && AssignProcessToJobObject(s.job.get(), s.process.get());
    ChildJobPlan plan = planChildJob(s.inJob, brokeAway, outerJobAllowsBreakaway());
    if (plan != ChildJobPlan::StartAgainBreakingAway) break;
    // It has not run a single instruction yet.
    TerminateProcess(s.process.get(), 1);
    WaitForSingleObject(s.process.get(), static_cast<DWORD>(std::chrono::milliseconds(KillGrace).count()));
    flags |= CREATE_BREAKAWAY_FROM_JOB;
    brokeAway = true;
  }
  if (!s.inJob) unjobbedChild.store(s.process.get());
  ResumeThread(thread.get());
  return {};
}

Error Running::start(const std::string& path, const std::string& program, const std::vector<std::string>& args,
                     bool errorsApart) {
  ChildPipes pipes;
  if (!pipes.make(errorsApart)) return startFailure(program, "pipe");
  Handle nulIn = openNul(GENERIC_READ);
  if (!nulIn.valid()) return startFailure(program, "NUL");
  // Only these handles reach the child.
  std::vector<HANDLE> inherited = {nulIn.get(), pipes.writeEnd.get()};
  if (errorsApart) inherited.push_back(pipes.errWrite.get());
  AttributeList attributes(inherited);
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nulIn.get();
  startup.StartupInfo.hStdOutput = pipes.writeEnd.get();
  startup.StartupInfo.hStdError = pipes.errTarget();
  startup.lpAttributeList = attributes.get();
  DWORD flags = attributes.get() ? EXTENDED_STARTUPINFO_PRESENT : 0;
  std::wstring commandLine = widen(joinWindowsCommandLine(program, args));
  std::wstring environment = childEnvironment();
  if (Error err = state_->startInJob(widen(path), commandLine, environment, startup, flags, program)) return err;
  state_->output = std::move(pipes.readEnd);
  state_->errors = std::move(pipes.errRead);
  return {};
}

bool Running::awaitExit(std::string& outText, std::string& errText, Clock::time_point deadline) {
  State& s = *state_;
  // Until the child has exited: read what comes, and look every few
  // milliseconds whether it is gone. A helper it left behind may hold a
  // pipe open for ever, so the end of the pipes is not awaited after that.
  while (!s.exited) {
    s.readAll(outText, errText);
    Clock::time_point now = Clock::now();
    if (now >= deadline) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1;
    bool open = s.output.valid() || s.errors.valid();
    DWORD slice = static_cast<DWORD>(std::min<long long>(left, open ? 10 : 2));
    s.exited = WaitForSingleObject(s.process.get(), slice) == WAIT_OBJECT_0;
  }
  s.readAll(outText, errText);
  // What the child left running goes with it.
  if (s.inJob) TerminateJobObject(s.job.get(), 1);
  unjobbedChild.store(nullptr);
  return true;
}

void Running::kill(Clock::time_point until) {
  State& s = *state_;
  if (!s.process.valid() || s.exited || s.killed) return;
  s.killed = true;
  if (s.inJob) {
    TerminateJobObject(s.job.get(), 1);
  } else {
    TerminateProcess(s.process.get(), 1);
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
  s.exited = WaitForSingleObject(s.process.get(), static_cast<DWORD>(std::max<long long>(left, 0))) == WAIT_OBJECT_0;
  unjobbedChild.store(nullptr);
}

Ending Running::ending() const {
  DWORD code = 0;
  GetExitCodeProcess(state_->process.get(), &code);
  return Ending{code, ""};
}

}  // namespace child

}  // namespace pub
