#include <quoncore/sem.h>

#include <sys/sem.h>

#include <cerrno>

#include "sem/detail/sem_control.hpp"

extern "C" QUON_API int QLIBCSemUnlock(int nSemId) {
  if (nSemId < 0) return -1;
  // Raise the lock only from held (0) to free (1), in one atomic step: an
  // unlock of a free lock would lift it to 2 and let two holders in at once.
  sembuf ops[2] = {{quon::sem::kLockSem, 0, IPC_NOWAIT}, {quon::sem::kLockSem, +1, SEM_UNDO}};
  if (::semop(nSemId, ops, 2) == 0) return 0;
  if (errno == EAGAIN) errno = EPERM;  // not held: nothing to release
  return -1;
}
