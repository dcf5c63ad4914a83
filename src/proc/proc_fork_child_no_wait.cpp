/*
 * Forks twice, so no child is left to reap: the caller gets 1, the grandchild 0.
 */
#include <quoncore/proc.h>

extern "C" QUON_API int QLIBCProcForkChildNoWait(void) {
  return QLIBCProcForkEx(PROC_FORK_NULL_STDIO | PROC_FORK_CLOSE_FDS | PROC_FORK_DETACH);
}
