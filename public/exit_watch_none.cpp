#include "public/exit_watch.h"

namespace pub {

// No descriptor for a child's exit here: the launcher looks for it.
UniqueFd watchExit(pid_t) { return UniqueFd(); }

}  // namespace pub
