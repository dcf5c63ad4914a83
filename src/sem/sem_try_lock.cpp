/*
 * Takes the lock without sleeping: a held one gives -1 with EAGAIN.
 */
#include <quoncore/sem.h>

#include <sys/sem.h>

#include "sem/detail/sem_control.hpp"

extern "C" QUON_API int QLIBCSemTryLock(int nSemId) {
  if (nSemId < 0) return -1;
  return quon::sem::op(nSemId, quon::sem::kLockSem, -1, SEM_UNDO | IPC_NOWAIT);
}
