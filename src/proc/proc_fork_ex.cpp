#include <quoncore/proc.h>

#include "internal/error.hpp"
#include "proc/detail/start.hpp"

QUON_UNIT("proc_fork");

extern "C" QUON_API int QLIBCProcForkEx(unsigned int flags) {
  const int r = quon::fork_prepared(flags);
  if (r == quon::kForkFailed) {
    QUON_SET_ERR(ERR_FORK_FAILED);
    return -1;
  }
  // A detached child whose intermediate process failed: no code of its own.
  return r == quon::kDetachFailed ? -1 : r;
}
