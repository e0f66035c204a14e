#include "public/startup.h"

#include "public/env.h"
#include "public/win.h"

namespace pub {

void Startup() noexcept {
  // Out of memory this early: the settings keep what was filled, and the
  // job goes on with them.
  try {
    InitProcessContext();
    User_name_display = GetEnvFqdn("CN");
  } catch (...) {
  }
}

}  // namespace pub
