#pragma once

#include <string>
#include <vector>

#include "public/error.h"
#include "public/log.h"
#include "public/process.h"

// The command runner and the system queries built on it.
namespace pub {

struct CommandParts {
  std::string app;
  std::vector<std::string> appargs;
  Error err;
};

// A command line that the system shell runs (the arp pipeline off
// Windows): logged and run like any other command, through the shell.
struct ShellCommand {
  std::string line;
};

struct TextResult {
  std::string text;
  Error err;
  bool timedOut = false;
};

// Splits a command line at every single blank (empty pieces kept) and logs
// it as a "CMD" record. No blank: a program without arguments.
CommandParts execcmd_base(const std::string& cmdargs);
// The "CMD" record of a shell's command line, the whole line.
void execcmd_base(const ShellCommand& command);
// The split alone, without the record.
CommandParts splitCommandLine(const std::string& cmdargs);

// Standard output and standard error of the command together; nothing
// (and an error record) when the command fails. A command not started
// (the limit's notRunText) leaves one "CombinedOutput" record saying why,
// and no "CMD" record.
std::string Execcmd_output(const std::string& cmdargs, const ChildLimit& limit);
// The same for a shell's command line, run by /bin/sh -c.
TextResult Execcmd_output(const ShellCommand& command, const ChildLimit& limit);

// "powershell -command " + cmd; standard output only, returned whole (as
// UTF-8, whatever byte-order mark PowerShell wrote). A program that cannot
// start, fails or times out leaves one error record naming the command.
TextResult PSCommandOutputNoSplit(const std::string& cmd, const ChildLimit& limit);

// The A records of this computer on the logon server; at least one entry.
// Lines of the answer that are not dotted IPv4 addresses (a profile's
// output, a WARNING: line) are skipped, and one record says how many, with
// the first; an answer with no address gives one empty entry.
std::vector<std::string> GetMultiIPFromNslookup(const ChildLimit& limit);
struct DnsAnswer {
  std::vector<std::string> addresses;
  size_t skipped = 0;        // non-empty lines that are not addresses
  std::string firstSkipped;  // the first of them, trimmed
};
DnsAnswer readDnsAnswer(const std::string& text);
// The MAC address of the local adapter that holds ip ("" when there is
// none), and whether the query timed out. An answer of several lines
// (teamed or virtual adapters holding the address) keeps the first and
// leaves one error record naming the rest.
TextResult GetMacaddressFromIP(const std::string& ip, const ChildLimit& limit);
// The command line of that query.
std::string hardwareAddressCommand(const std::string& ip);
// Six pairs of hexadecimal digits separated by '-' (as PowerShell formats
// a MAC address) or ':'.
bool isAdapterAddress(const std::string& text);
// Which line of an adapter query's answer is the address: a profile's
// Write-Host or a WARNING: line may come first. The first line that is an
// address, else the first line; the others are dropped.
struct AdapterAnswer {
  std::string kept;
  std::vector<std::string> dropped;
};
AdapterAnswer readAdapterAnswer(const std::vector<std::string>& lines);
// The first line a failing program wrote on standard error, trimmed, as
// UTF-8: kept when it is, else decoded from the OEM code page.
std::string firstErrorLine(const std::string& errorOutput);
// The first element of `whoami /fqdn` containing s, without its first three
// characters ("CN=" for s = "CN"). Windows only; "" elsewhere.
std::string GetEnvFqdn(const std::string& s, const ChildLimit& limit);

// \\ and a host name of ASCII letters, digits, '-', '.' and '_'.
bool isLogonServerName(const std::string& text);

}  // namespace pub
