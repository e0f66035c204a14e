#include "public/win.h"

#include <algorithm>
#include <cctype>

#include "public/env.h"
#include "public/log.h"
#include "public/process.h"
#include "public/text.h"
#include "public/text_decode.h"
#include "public/url.h"
#include "public/user.h"

namespace pub {

CommandParts splitCommandLine(const std::string& cmdargs) {
  CommandParts parts;
  if (cmdargs.empty()) {
    parts.err = Error_Null_Command;
    return parts;
  }
  size_t spaceindex = cmdargs.find(' ');
  parts.app = cmdargs.substr(0, spaceindex);
  if (spaceindex != std::string::npos) parts.appargs = splitAt(cmdargs.substr(spaceindex + 1), ' ');
  return parts;
}

CommandParts execcmd_base(const std::string& cmdargs) {
  CommandParts parts = splitCommandLine(cmdargs);
  if (parts.err) return parts;
  LOG("info", "CMD", cmdargs);
  return parts;
}

void execcmd_base(const ShellCommand& command) { LOG("info", "CMD", command.line); }

namespace {

// Both forms of Execcmd_output write their records at their own place.
// A command not started says why, in one record.
bool notStarted(const std::string& line, const ChildLimit& limit, const SourceLocation& where) {
  std::string why = limit.notRunText();
  if (why.empty() || line.empty()) return false;
  LOG(LogSite("error", where), "CombinedOutput", line + ": " + why);
  return true;
}

ProcessResult runCombined(const std::string& program, const std::vector<std::string>& args, const ChildLimit& limit,
                          const SourceLocation& where) {
  ProcessResult run = runProgram(program, args, Capture::Combined, limit);
  if (run.err) LOG(LogSite("error", where), "CombinedOutput", run.err);
  return run;
}

}  // namespace

std::string Execcmd_output(const std::string& cmdargs, const ChildLimit& limit) {
  const SourceLocation here = SourceLocation::current();
  if (notStarted(cmdargs, limit, here)) return {};
  CommandParts parts = execcmd_base(cmdargs);
  if (parts.err) {
    LOG("error", "execcmd_base", parts.err);
    return {};
  }
  ProcessResult run = runCombined(parts.app, parts.appargs, limit, here);
  return run.err ? "" : run.output;
}

TextResult Execcmd_output(const ShellCommand& command, const ChildLimit& limit) {
  const SourceLocation here = SourceLocation::current();
  auto notRun = [&] { return TextResult{"", Error(limit.notRunText()), true}; };
  if (notStarted(command.line, limit, here)) return notRun();
  execcmd_base(command);
  // The record's own alert may have spent what was left of the run.
  if (notStarted(command.line, limit, here)) return notRun();
  ProcessResult run = runCombined("/bin/sh", {"-c", command.line}, limit, here);
  if (run.err) return {"", run.err, run.timedOut};
  return {run.output, {}};
}

std::string firstErrorLine(const std::string& errorOutput) {
  for (const std::string& line : splitAt(textFromPowerShell(errorOutput), '\n')) {
    std::string first = trimSpace(line);
    if (first.empty()) continue;
    // PowerShell writes its errors in the console's code page unless it
    // was told otherwise.
    return isValidUtf8(first) ? first : decodeOem(first).text;
  }
  return "";
}

namespace {

// "exit status 1: <the first line PowerShell wrote on standard error>".
std::string failureText(const ProcessResult& run) {
  std::string text = run.err.text();
  if (run.timedOut) return text;
  std::string first = firstErrorLine(run.errorOutput);
  return first.empty() ? text : text.append(": ").append(first);
}

}  // namespace

TextResult PSCommandOutputNoSplit(const std::string& cmd, const ChildLimit& limit) {
  std::string line = "powershell -command " + cmd;
  // Not started: one record says why.
  if (std::string why = limit.notRunText(); !why.empty()) {
    LOG("error", "PSCommandOutputNoSplit", line + ": " + why);
    return {"", Error(why), true};
  }
  CommandParts parts = execcmd_base(line);
  if (parts.err) return {"", parts.err};
  ProcessResult run = runProgram(parts.app, parts.appargs, Capture::OutputOnly, limit);
  // The queries built on this ignore its errors; a PowerShell that a
  // policy blocks, that fails or that hangs must still leave a trace.
  if (run.err) {
    LOG("error", "PSCommandOutputNoSplit", line + ": " + failureText(run));
    return {"", run.err, run.timedOut};
  }
  return {textFromPowerShell(run.output), {}};
}

bool isLogonServerName(const std::string& text) {
  if (text.size() < 3 || text.rfind("\\\\", 0) != 0) return false;
  // ASCII letters, digits, '-', '.' and '_' (NetBIOS names allow it) only:
  // nothing PowerShell would read as code.
  return std::all_of(text.begin() + 2, text.end(),
                     [](unsigned char c) { return c < 0x80 && (std::isalnum(c) || c == '-' || c == '.' || c == '_'); });
}

namespace {

std::string dnsQuery(const std::string& server) {
  return "(Resolve-DnsName $env:computername  -server " + server + " -Type A).IPAddress";
}

}  // namespace

std::vector<std::string> GetMultiIPFromNslookup(const ChildLimit& limit) {
  // The logon server comes from the environment: anything but a host name
  // could change what PowerShell runs.
  if (!isLogonServerName(User_logonserver)) {
    LOG("error", "GetMultiIPFromNslookup",
        "logon server \"" + User_logonserver + "\" is not \\\\ and a host name: DNS query skipped");
    return {""};
  }
  TextResult result = PSCommandOutputNoSplit(dnsQuery(User_logonserver), limit);
  DnsAnswer answer = readDnsAnswer(result.text);
  // -Server is documented for a host name or address; where the \\NAME form
  // is refused or finds no address, the bare name is tried once (not after
  // a time-out: that would double the wait).
  if (!result.timedOut && (result.err || answer.addresses.empty())) {
    result = PSCommandOutputNoSplit(dnsQuery(User_logonserver.substr(2)), limit);
    DnsAnswer retried = readDnsAnswer(result.text);
    // What both answers skipped is told once.
    retried.skipped += answer.skipped;
    if (!answer.firstSkipped.empty()) retried.firstSkipped = answer.firstSkipped;
    answer = std::move(retried);
  }
  if (answer.skipped > 0) {
    LOG("error", "GetMultiIPFromNslookup",
        "DNS answer: " + std::to_string(answer.skipped) + (answer.skipped == 1 ? " line" : " lines") +
            " not an IPv4 address skipped, the first: \"" + answer.firstSkipped + "\"");
  }
  // No address at all: one empty entry, as for an empty answer.
  if (answer.addresses.empty()) answer.addresses.push_back("");
  return answer.addresses;
}

DnsAnswer readDnsAnswer(const std::string& text) {
  DnsAnswer answer;
  // PowerShell ends its lines with CRLF; an entry keeps no line end.
  for (const std::string& line : splitAt(text, '\n')) {
    std::string entry = trimSpace(line);
    if (entry.empty()) continue;
    if (isDottedIPv4(entry)) {
      answer.addresses.push_back(entry);
    } else if (answer.skipped++ == 0) {
      answer.firstSkipped = entry;
    }
  }
  return answer;
}

bool isAdapterAddress(const std::string& text) {
  if (text.size() != 17) return false;
  char separator = text[2];
  if (separator != '-' && separator != ':') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    bool ok = i % 3 == 2 ? text[i] == separator : std::isxdigit(static_cast<unsigned char>(text[i])) != 0;
    if (!ok) return false;
  }
  return true;
}

AdapterAnswer readAdapterAnswer(const std::vector<std::string>& lines) {
  AdapterAnswer answer;
  auto kept = std::find_if(lines.begin(), lines.end(), isAdapterAddress);
  // No line is an address: the first is kept, as PowerShell wrote it.
  if (kept == lines.end()) kept = lines.begin();
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    if (it == kept) {
      answer.kept = *it;
    } else {
      answer.dropped.push_back(*it);
    }
  }
  return answer;
}

std::string hardwareAddressCommand(const std::string& ip) {
  return "(Get-NetAdapter -InterfaceIndex (Get-NetIPAddress -IPAddress " + ip + ").InterfaceIndex ).MacAddress";
}

TextResult GetMacaddressFromIP(const std::string& ip, const ChildLimit& limit) {
  // The address comes from a DNS answer; only a dotted address goes into
  // the expression. No answer at all (an empty entry) was the DNS step's.
  if (!isDottedIPv4(ip)) {
    if (!ip.empty()) LOG("error", "GetMacaddressFromIP", "DNS answer \"" + ip + "\" is not an IPv4 address");
    return {};
  }
  TextResult result = PSCommandOutputNoSplit(hardwareAddressCommand(ip), limit);
  std::vector<std::string> lines;
  for (const std::string& line : splitAt(trimSpace(result.text), '\n')) {
    if (!trimSpace(line).empty()) lines.push_back(trimSpace(line));
  }
  AdapterAnswer answer = readAdapterAnswer(lines);
  result.text = answer.kept;
  if (lines.size() > 1) {
    std::string rest;
    for (const std::string& line : answer.dropped) rest += (rest.empty() ? "" : " ") + line;
    LOG("error", "GetMacaddressFromIP",
        "adapter query for " + ip + " answered " + std::to_string(lines.size()) + " lines: kept " + answer.kept +
            ", dropped " + rest);
  }
  return result;
}

std::string GetEnvFqdn(const std::string& s, const ChildLimit& limit) {
  if (!Windows()) return "";
  ProcessResult run = runProgram("whoami", {"/fqdn"}, Capture::OutputOnly, limit);
  // The error names the program: a time-out alone says nothing of which.
  if (run.err) LOG("error", "", "whoami /fqdn: " + run.err.text());
  DecodedText decoded = decodeGBK(run.output);
  if (decoded.err) LOG("error", "", decoded.err);
  for (const std::string& piece : splitAt(decoded.text, ',')) {
    if (piece.find(s) != std::string::npos) return piece.size() > 3 ? piece.substr(3) : "";
  }
  return "";
}

}  // namespace pub
