#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "public/deadline.h"

// A step that may block without a limit of its own (a name lookup, a read
// from a hung mount, a proxy script's fetch), bounded by a deadline: it
// runs in a thread of its own, and is waited for until the deadline.
namespace pub {

template <typename T>
struct ApartOutcome {
  enum class Kind { Done, Late, Failed };
  Kind kind = Kind::Failed;  // Failed: it threw (out of memory, say)
  T value{};
};

// Runs `work` apart and waits for it until `deadline`. A step still under
// way then is left behind; it ends with its work, or with the process.
// Without a thread to spare, or with no deadline, it runs here.
template <typename T>
ApartOutcome<T> runApart(Deadline deadline, std::function<T()> work) {
  using Outcome = ApartOutcome<T>;
  struct Shared {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Outcome outcome;
  };
  auto shared = std::make_shared<Shared>();
  // Nothing may escape a thread of its own: it would end the process.
  auto run = [shared, work = std::move(work)]() noexcept {
    Outcome outcome;
    try {
      outcome.value = work();
      outcome.kind = Outcome::Kind::Done;
    } catch (...) {
      outcome.kind = Outcome::Kind::Failed;
    }
    std::lock_guard<std::mutex> hold(shared->lock);
    shared->outcome = std::move(outcome);
    shared->done = true;
    shared->finished.notify_all();
  };
  if (deadline == NoDeadline) {
    run();
  } else {
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      run();
    }
  }
  std::unique_lock<std::mutex> hold(shared->lock);
  if (!shared->finished.wait_until(hold, deadline, [&] { return shared->done; })) {
    return {Outcome::Kind::Late, T{}};
  }
  return std::move(shared->outcome);
}

}  // namespace pub
