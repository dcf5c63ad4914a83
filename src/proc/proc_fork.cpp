/*
 * Flushes all output streams and forks; the child gets null stdio and closes descriptors from 3
 * up.
 */
#include <quoncore/proc.h>

extern "C" QUON_API int QLIBCProcFork(void) {
  return QLIBCProcForkEx(PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_FDS);
}
