/*
 * Checks what a log record looks like on a terminal, colour codes included. A helper points
 * standard output at a pseudo-terminal, logs one record, restores standard output and reads the
 * other end; the tests vary the level, the noColor setting and the terminal type.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include "public/env.h"
#include "public/log.h"
#include "public/run.h"
#include "public/user.h"
#include "tests/support/test_support.h"

namespace {

// What a domain server's terminal shows for one record, written through a
// real pseudo-terminal as standard output.
std::string consoleOutputOfOneRecord(const char* level, const char* noColor, const char* term) {
  pub::Settings settings = testing_support::testSettings();
  settings.noColor = noColor;
  settings.term = term;
  testing_support::ContextGuard guard(settings);
  pub::OS_Type = pub::OS_Type_Windows;
  pub::User_computername = "NBDC0001";
  pub::User_logonserver = "\\\\NBDC0002";
  int master = -1, slave = -1;
  termios raw{};
  // Raw mode keeps the terminal from turning "\n" into "\r\n", which would break the checks on
  // line ends.
  cfmakeraw(&raw);
  if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return "openpty failed";
  // Text still buffered must go to the real standard output, not into the terminal.
  fflush(stdout);
  int savedOut = dup(STDOUT_FILENO);
  dup2(slave, STDOUT_FILENO);
  pub::LOG(level, "CMD", "on the console");
  dup2(savedOut, STDOUT_FILENO);
  close(savedOut);
  close(slave);
  std::string text;
  char buffer[4096];
  pollfd p{master, POLLIN, 0};
  // Ends after 200 ms of silence, or when read fails because no slave descriptor is open any more.
  while (poll(&p, 1, 200) > 0) {
    ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  close(master);
  return text;
}

TEST(LogConsoleTerminal, ColoursARecordOnATerminal) {
  std::string text = consoleOutputOfOneRecord("error", "", "xterm");
  ASSERT_EQ(text.rfind("\x1b[97;41m{\"_Time\":", 0), 0u) << text;
  EXPECT_TRUE(text.ends_with("\"Message\":\"on the console\"}\x1b[0m\n")) << text;
}

TEST(LogConsoleTerminal, NoColourOrDumbTerminalWritesPlainLines) {
  // Either condition alone is enough: noColor set on a colour terminal, or a dumb terminal with
  // noColor empty.
  for (auto [noColor, term] : {std::pair{"1", "xterm"}, std::pair{"", "dumb"}}) {
    std::string text = consoleOutputOfOneRecord("info", noColor, term);
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
    EXPECT_EQ(text.rfind("{\"_Time\":", 0), 0u) << text;
    EXPECT_TRUE(text.ends_with("}\n")) << text;
  }
}

}  // namespace
