#include <quoncore/sem.h>

#include <sys/sem.h>

#include "sem/detail/sem_control.hpp"

extern "C" QUON_API int QLIBCSemLock(int nSemId) {
  if (nSemId < 0) return -1;
  // SEM_UNDO: the kernel releases the lock of a process that dies holding it.
  return quon::sem::op(nSemId, quon::sem::kLockSem, -1, SEM_UNDO);
}
