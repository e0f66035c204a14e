#include "public/guard_watch.h"

namespace pub {

pid_t startWatcher(int socket, int limit) { return forkWatcher(socket, limit); }

}  // namespace pub
