#include <quoncore/sem.h>

#include <sys/ipc.h>
#include <sys/sem.h>

#include "sem/detail/sem_control.hpp"

extern "C" QUON_API void QLIBCSemClose(int nSemId) {
  if (nSemId < 0) return;
  quon::sem::ControlLock control;
  if (!control.held()) return;

  // Never waits for the count to rise: a close without its open would
  // otherwise sleep here holding the control flock, and every open and close
  // of every set on the machine would stall behind it.
  quon::sem::op(nSemId, quon::sem::kCountSem, -1, IPC_NOWAIT);
  if (::semctl(nSemId, quon::sem::kCountSem, GETVAL) == 0) ::semctl(nSemId, 0, IPC_RMID);
}
