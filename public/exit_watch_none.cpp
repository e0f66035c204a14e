#include "public/exit_watch.h"

namespace pub {

// No descriptor for a child's exit here: the launcher looks for it.
ExitWatch::ExitWatch(pid_t) {}

}  // namespace pub
