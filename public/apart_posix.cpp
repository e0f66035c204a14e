#include <pthread.h>

#include <memory>

#include "public/apart.h"

namespace pub {

namespace {

// What such a step needs: the C library's name lookup keeps its buffers
// small on the stack (64 KiB at most in one go) and takes the rest from
// the heap. A program's 8 MiB would only be address space.
constexpr size_t StepStack = 512 * 1024;

void* runStep(void* arg) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(arg));
  (*work)();
  return nullptr;
}

}  // namespace

bool startDetached(std::function<void()> work) noexcept {
  try {
    auto owned = std::make_unique<std::function<void()>>(std::move(work));
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0) return false;
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    ::pthread_attr_setstacksize(&attributes, StepStack);
    pthread_t thread;
    std::function<void()>* given = owned.release();  // the thread's, once it starts
    int rc = ::pthread_create(&thread, &attributes, runStep, given);
    ::pthread_attr_destroy(&attributes);
    if (rc != 0) delete given;
    return rc == 0;
  } catch (...) {
    return false;
  }
}

}  // namespace pub
