#include <quoncore/sem.h>

#include <sys/ipc.h>
#include <sys/sem.h>

#include "sem/detail/sem_control.hpp"

namespace {
union SemArg {  // the caller defines semctl's fourth argument
  int val;
  struct semid_ds *buf;
  unsigned short *array;
};
}  // namespace

extern "C" QUON_API int QLIBCSemOpen(int nKey) {
  quon::sem::ControlLock control;
  if (!control.held()) return -1;

  const int id = ::semget(nKey, 2, IPC_CREAT | 0666);
  if (id < 0) return -1;

  // A set no operation has touched yet is new: the opener that finds it so
  // initialises it, and counting itself below (an operation) under the same
  // flock makes sure no later opener does it again.
  struct semid_ds ds{};
  SemArg arg{};
  arg.buf = &ds;
  if (::semctl(id, 0, IPC_STAT, arg) == 0 && ds.sem_otime == 0) {
    unsigned short init[2] = {1, 0};
    arg.array = init;
    if (::semctl(id, 0, SETALL, arg) != 0) return -1;
  }
  quon::sem::op(id, quon::sem::kCountSem, +1, 0);
  return id;
}
