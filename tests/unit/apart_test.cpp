#include "public/apart.h"

#include <gtest/gtest.h>

#include <future>
#include <new>
#include <stdexcept>
#include <thread>

namespace {

using Kind = pub::ApartOutcome<int>::Kind;

TEST(RunApart, ADoneStepGivesItsValue) {
  auto outcome = pub::runApart<int>(pub::secondsFromNow(10), [] { return 42; });
  EXPECT_EQ(outcome.kind, Kind::Done);
  EXPECT_EQ(outcome.value, 42);
  // Without a deadline it runs here.
  EXPECT_EQ(pub::runApart<int>(pub::NoDeadline, [] { return 7; }).value, 7);
}

TEST(RunApart, AStepStillUnderWayIsLeftBehindAtTheDeadline) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto started = pub::Clock::now();
  // The step waits for a promise that is kept only after the checks, so it cannot finish within
  // the 50 ms. It holds its own copy of the shared future because it outlives the call.
  auto outcome = pub::runApart<int>(pub::Clock::now() + std::chrono::milliseconds(50), [released] {
    released.wait();
    return 1;
  });
  EXPECT_EQ(outcome.kind, Kind::Late);
  EXPECT_LT(pub::Clock::now() - started, std::chrono::seconds(5));
  release.set_value();  // the step left behind ends with its work
}

TEST(RunApart, AStepStartedAheadRunsWhileItsCallerWorks) {
  // Started now, it runs before anyone waits for it; waited for later, it
  // gives its value, and the same again.
  std::promise<void> ran;
  std::future<void> hasRun = ran.get_future();
  pub::Apart<int> step(
      [&ran] {
        ran.set_value();
        return 5;
      },
      false);
  EXPECT_EQ(hasRun.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(step.wait(pub::secondsFromNow(10)).value, 5);
  auto again = step.wait(pub::secondsFromNow(10));
  EXPECT_EQ(again.kind, Kind::Done);
  EXPECT_EQ(again.value, 5);
  // Asked to run here, it runs only in the wait, on the waiting thread.
  std::thread::id where;
  pub::Apart<int> here(
      [&where] {
        where = std::this_thread::get_id();
        return 6;
      },
      true);
  EXPECT_EQ(where, std::thread::id());
  EXPECT_EQ(here.wait(pub::secondsFromNow(10)).value, 6);
  EXPECT_EQ(where, std::this_thread::get_id());
}

TEST(RunApart, AStepThatThrowsFailsWithoutEndingTheProcess) {
  EXPECT_EQ(pub::runApart<int>(pub::secondsFromNow(10), []() -> int { throw std::bad_alloc(); }).kind, Kind::Failed);
  EXPECT_EQ(pub::runApart<int>(pub::NoDeadline, []() -> int { throw std::runtime_error("x"); }).kind, Kind::Failed);
}

}  // namespace
