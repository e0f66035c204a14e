#include <system_error>
#include <thread>

#include "public/apart.h"

namespace pub {

bool startDetached(std::function<void()> work) noexcept {
  try {
    std::thread(std::move(work)).detach();
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace pub
