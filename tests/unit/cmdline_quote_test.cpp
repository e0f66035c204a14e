/*
 * Checks how single Windows arguments are quoted and how a program and its arguments are joined
 * into one command line.
 */
#include "public/cmdline_quote.h"

#include <gtest/gtest.h>

namespace {

TEST(WindowsCommandLine, QuotesAsTheRunTimeParserReadsBack) {
  // Backslashes are doubled only in front of a quote, the closing one included: a\b stays as it
  // is, while the quoted "dir with space\" ends in two backslashes. A quote alone needs no
  // surrounding quotes; a blank, a tab or an empty argument does.
  const std::pair<const char*, const char*> cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\tb\""},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\b"},
      {"a\\\"b", "a\\\\\\\"b"},
      {"dir with space\\", "\"dir with space\\\\\""},
      {"\\\\NBDC0001", "\\\\NBDC0001"},
      {"(Get-NetIPAddress", "(Get-NetIPAddress"},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
  };
  for (const auto& [arg, quoted] : cases) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(pub::quoteWindowsArgument(arg), quoted);
  }
}

TEST(WindowsCommandLine, JoinsProgramAndArgumentsWithSingleBlanks) {
  EXPECT_EQ(
      pub::joinWindowsCommandLine("powershell", {"-command", "(Resolve-DnsName", "$env:computername", "", "-server"}),
      "powershell -command (Resolve-DnsName $env:computername \"\" -server");
}

}  // namespace
