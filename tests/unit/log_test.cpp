#include "public/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "public/clock.h"
#include "public/console.h"
#include "public/env.h"
#include "public/user.h"
#include "tests/support/test_support.h"

namespace {

using testing_support::ContextGuard;
using testing_support::UdpReceiver;

struct RenderCase {
  const char* what;
  std::vector<pub::detail::MessagePiece> pieces;
  std::string message;
};

TEST(LogMessage, PutsABlankOnlyBetweenTwoNonStrings) {
  const RenderCase cases[] = {
      {"one string", {pub::detail::piece("a b")}, "a b"},
      {"two strings", {pub::detail::piece("a"), pub::detail::piece("b")}, "ab"},
      {"two numbers", {pub::detail::piece(1), pub::detail::piece(2)}, "1 2"},
      {"string then number", {pub::detail::piece("n="), pub::detail::piece(5)}, "n=5"},
      {"number then string", {pub::detail::piece(5), pub::detail::piece("x")}, "5x"},
      {"two errors", {pub::detail::piece(pub::Error("e1")), pub::detail::piece(pub::Error("e2"))}, "e1 e2"},
      {"error then string", {pub::detail::piece(pub::Error("e1")), pub::detail::piece("s")}, "e1s"},
      {"nothing", {}, ""},
  };
  for (const RenderCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pub::detail::renderMessage(c.pieces), c.message);
  }
}

TEST(LogHook, ShortFunctionNamesDropQualifiersAndSignatures) {
  const std::pair<const char*, const char*> cases[] = {
      {"void collector::information::GetIP()", "GetIP"},
      {"pub::CommandParts pub::execcmd_base(const std::string&)", "execcmd_base"},
      {"std::vector<std::__cxx11::basic_string<char> > collector::information::getIPFromInterface() const",
       "getIPFromInterface"},
      {"int main(int, char**)", "main"},
      {"collector::information::GetIP()::<lambda()>", "GetIP"},
      {"void ns::Holder<int>::run(T) [with T = int]", "run"},
      {"void ns::S::operator()(int)", "operator()"},
      {"", "???"},
  };
  for (const auto& [signature, name] : cases) {
    SCOPED_TRACE(signature);
    EXPECT_EQ(pub::shortFunctionName(signature), name);
  }
  EXPECT_EQ(pub::baseName("/src/public/win.cpp"), "win.cpp");
  EXPECT_EQ(pub::baseName("C:\\src\\public\\win.cpp"), "win.cpp");
  EXPECT_EQ(pub::baseName("win.cpp"), "win.cpp");
}

// "dddd-dd-dd dd:dd:dd Weekday", d a digit: checked by hand, since
// <regex> alone costs this file most of its compile time.
bool isRecordTime(const std::string& text) {
  const std::string shape = "dddd-dd-dd dd:dd:dd ";
  if (text.size() <= shape.size()) return false;
  for (size_t i = 0; i < shape.size(); ++i) {
    bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
    if (shape[i] == 'd' ? !digit : text[i] != shape[i]) return false;
  }
  const std::string days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
  return std::find(std::begin(days), std::end(days), text.substr(shape.size())) != std::end(days);
}

TEST(LogTime, LocalTimeWithEnglishWeekday) {
  std::string text = pub::formatLocalTime(std::time(nullptr));
  EXPECT_TRUE(isRecordTime(text)) << text;
  for (const char* wrong : {"2026-12-20 14:03:09 Sun", "2026-12-20 14:03:09 Sundays", "2026-12-2x 14:03:09 Sunday",
                            "2026-12-20T14:03:09 Sunday", "2026-12-20 14:03:09"}) {
    EXPECT_FALSE(isRecordTime(wrong)) << wrong;
  }
  std::tm noon{};
  noon.tm_year = 2026 - 1900;
  noon.tm_mon = 11;
  noon.tm_mday = 20;
  noon.tm_hour = 14;
  noon.tm_min = 3;
  noon.tm_sec = 9;
  noon.tm_isdst = -1;
  EXPECT_EQ(pub::formatLocalTime(std::mktime(&noon)), "2026-12-20 14:03:09 Sunday");
  // Every field below ten keeps its zero, whatever the hour of the test.
  EXPECT_EQ(pub::formatLocalTime(pub::LocalTime{2026, 1, 5, 8, 4, 5, 1}), "2026-01-05 08:04:05 Monday");
  EXPECT_EQ(pub::formatLocalTime(pub::LocalTime{2027, 12, 31, 0, 0, 0, 5}), "2027-12-31 00:00:00 Friday");
}

TEST(LogConsole, ColourOnlyWhereTheConsoleShowsIt) {
  struct Case {
    bool wanted;
    bool escapesTakeEffect;
    bool colour;
    int modeChanges;
  };
  // Not wanted: the console mode is left alone. Wanted on a console that
  // refuses virtual-terminal mode: plain lines.
  for (Case c : {Case{false, true, false, 0}, Case{true, false, false, 1}, Case{true, true, true, 1}}) {
    SCOPED_TRACE(std::to_string(c.wanted) + std::to_string(c.escapesTakeEffect));
    int calls = 0;
    bool colour = pub::showColour(c.wanted, [&] {
      ++calls;
      return c.escapesTakeEffect;
    });
    EXPECT_EQ(colour, c.colour);
    EXPECT_EQ(calls, c.modeChanges);
    EXPECT_EQ(pub::styledLine("error", "{}", colour), colour ? "\x1b[97;41m{}\x1b[0m\n" : "{}\n");
  }
}

TEST(LogConsole, WaitsBeforeClosingOnlyWhenAloneOnItsOwnConsole) {
  struct Case {
    unsigned long processes;
    bool stdoutIsConsole;
    bool waits;
  };
  // 1: started from Explorer; 2 or more: a shell or a script shares the
  // console; 0: no console at all; output redirected: nobody reads a window.
  for (Case c : {Case{1, true, true}, Case{2, true, false}, Case{3, true, false}, Case{0, false, false},
                 Case{1, false, false}}) {
    SCOPED_TRACE(c.processes);
    EXPECT_EQ(pub::console::shouldWaitBeforeClosing(c.processes, c.stdoutIsConsole), c.waits);
  }
}

TEST(LogConsole, WaitsOnlyWhereSomeoneSeesTheConsole) {
  struct Case {
    bool visible;
    unsigned long session;
    bool service;
    bool waits;
  };
  for (Case c : {Case{true, 1, false, true}, Case{false, 1, false, false}, Case{true, 0, false, false},
                 Case{true, 1, true, false}, Case{false, 0, true, false}, Case{true, 2, false, true}}) {
    SCOPED_TRACE(testing::Message() << c.visible << " " << c.session << " " << c.service);
    EXPECT_EQ(pub::console::someoneSeesTheConsole(c.visible, c.session, c.service), c.waits);
  }
}

TEST(LogConsole, StylesPerLevel) {
  const std::pair<const char*, const char*> cases[] = {
      {"info", "\x1b[0;32mT\x1b[0m\n"},
      {"debug", "\x1b[0;36mT\x1b[0m\n"},
      {"error", "\x1b[97;41mT\x1b[0m\n"},
      {"warn", "\x1b[0;32mT\x1b[0m\n"},
  };
  for (const auto& [level, line] : cases) {
    SCOPED_TRACE(level);
    EXPECT_EQ(pub::styledLine(level, "T", true), line);
    EXPECT_EQ(pub::styledLine(level, "T", false), "T\n");
  }
}

}  // namespace
