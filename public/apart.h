#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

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

// Starts `work` on a thread of its own, detached, with a small stack (a
// name lookup's needs, not a program's): false when no thread could be
// made, and `work` has not run.
bool startDetached(std::function<void()> work) noexcept;

// A step started apart now and waited for later, so that it runs while
// its caller does something else. A step still under way at the deadline
// is left behind; it ends with its work, or with the process. Without a
// thread to spare, or when asked to, it runs in the waiting call.
template <typename T>
class Apart {
 public:
  using Outcome = ApartOutcome<T>;

  Apart(std::function<T()> work, bool here) : shared_(std::make_shared<Shared>()) {
    // Nothing may escape a thread of its own: it would end the process.
    run_ = [shared = shared_, work = std::move(work)]() noexcept {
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
    if (!here && startDetached(run_)) run_ = nullptr;
  }
  Apart(const Apart&) = delete;
  Apart& operator=(const Apart&) = delete;

  // Its outcome, waiting for it until `deadline` at most; the same on
  // every later call.
  Outcome wait(Deadline deadline) {
    if (run_) {
      run_();
      run_ = nullptr;
    }
    std::unique_lock<std::mutex> hold(shared_->lock);
    if (!shared_->finished.wait_until(hold, deadline, [&] { return shared_->done; })) {
      return {Outcome::Kind::Late, T{}};
    }
    return shared_->outcome;
  }

 private:
  struct Shared {
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    Outcome outcome;
  };
  std::shared_ptr<Shared> shared_;
  std::function<void()> run_;  // still to run here, if it did not start apart
};

// Runs `work` apart and waits for it until `deadline`. With no deadline
// it runs here.
template <typename T>
ApartOutcome<T> runApart(Deadline deadline, std::function<T()> work) {
  Apart<T> step(std::move(work), deadline == NoDeadline);
  return step.wait(deadline);
}

}  // namespace pub
