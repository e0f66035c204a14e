#include "collector/collector.h"

#include <exception>
#include <new>

#include "collector/flags.h"
#include "public/console.h"
#include "public/env.h"
#include "public/log.h"
#include "public/user.h"

namespace collector {

void basicInfo(pub::Run& run) {
  // Off Windows the logon is not even queried; on the domain ServerLogDaemon keeps the value it
  // already had.
  bool offDomain = !pub::Windows() || !pub::isDomainLogon();
  if (offDomain) pub::ServerLogDaemon = run.settings.offDomainLogDaemon;
  if (pub::recordsToConsole()) {
    run.trace("records to the console (a domain server)");
  } else {
    run.trace("records to " + pub::ServerLogDaemon + (offDomain ? " (off the domain)" : " (on the domain)"));
  }
  pub::console::writeOut(
      "欢迎使用 Tavrin资产信息自动同步工具\n"
      "该工具将为Tavrin所有主机资产自动同步到CMDB,个人macbook仅仅记录IP和mac地址。\n"
      "程序开源，项目地址: " +
          run.settings.projectAddress +
          "\n"
          "----------------------------------------------------------\n",
      run.deadline);
}

ParsedFlags parseFlag(const std::vector<std::string>& argv, pub::Deadline until) {
  information info;
  // The flags point into info, so it must stay in place until parsing and the check are done; the
  // caller gets a copy.
  std::vector<StringFlag> flags = {
      {"region", "地区信息，有效值:宁波、郑州", &info.Region},
      {"dept", "部门信息，有效值:人事部门、培训部门、产品部门、技术部门", &info.Dept},
      {"name", "姓名", &info.Name},
  };
  std::string program = argv.empty() ? "asset-collector" : argv[0];
  // The program name is skipped only if there is one, as begin() + 1 is invalid on an empty
  // vector.
  std::vector<std::string> args(argv.empty() ? argv.begin() : argv.begin() + 1, argv.end());
  FlagOutcome outcome = parseFlags(flags, args);
  if (outcome.kind == FlagOutcome::Kind::Help) {
    pub::console::writeErr(usageText(program, flags), until);
    return {std::nullopt, 0};
  }
  if (outcome.kind == FlagOutcome::Kind::Error) {
    pub::console::writeErr(outcome.error + "\n" + usageText(program, flags), until);
    return {std::nullopt, 2};
  }
  // As a process status on POSIX, -1 shows up as 255.
  if (!info.Check(until)) return {std::nullopt, -1};
  return {info, 0};
}

void envCheck(const std::string& firstAddress) {
  if (pub::User_computername.empty()) pub::User_computername = firstAddress;
}

namespace {

// Runs one step of the job; a step that runs out of memory (or fails in
// any other way that throws) leaves a record and the job goes on.
template <typename Step>
bool guarded(const char* what, Step step) noexcept {
  try {
    step();
    return true;
  } catch (const std::bad_alloc&) {
    pub::LOG("error", "collectorMain", std::string(what) + ": out of memory");
  } catch (const std::exception& e) {
    pub::LOG("error", "collectorMain", std::string(what) + ": " + e.what());
  } catch (...) {
    pub::LOG("error", "collectorMain", std::string(what) + ": failed");
  }
  return false;
}

// The log host's late refusals of the last records, then (traced) the
// summary; even its line needs memory.
void finish(pub::Run& run) {
  guarded("delivery", [&] { run.delivery.settle(); });
  guarded("summary", [&] { run.delivery.traceSummary(); });
}

}  // namespace

int collectorMain(pub::Run& run, const std::vector<std::string>& argv) noexcept {
  guarded("banner", [&] { basicInfo(run); });
  ParsedFlags parsed;
  if (!guarded("options", [&] { parsed = parseFlag(argv, run.deadline); })) return 1;
  if (!parsed.info) {
    finish(run);
    return parsed.exitStatus;
  }
  information& info = *parsed.info;
  // The job runs children and sends records: their guard starts, and a log
  // daemon given by name is looked up, while the addresses are found.
  run.startChildGuard();
  run.lookUpLogDaemonAhead();
  guarded("address discovery", [&] { info.GetIP(run); });
  // Discovery can find nothing off Windows: the host name then stays as it
  // is and the list prints as "[]".
  guarded("address discovery", [&] {
    if (!info.ips.empty()) envCheck(info.ips.front());
  });
  guarded("hardware addresses", [&] { info.GetMACAddress(run); });
  finish(run);
  return 0;
}

}  // namespace collector
