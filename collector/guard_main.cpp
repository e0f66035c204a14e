// asset-collector-guard: the tool's child guard as a program of its own,
// started by the tool on Linux with its socket on standard input and every
// signal held. It links no C++ run-time: starting it costs what a small C
// program costs, on a processor other than the tool's.
#include "public/guard_watch.h"

int main() { pub::watchGroups(STDIN_FILENO); }
