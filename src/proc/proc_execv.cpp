#include <quoncore/proc.h>

#include <sys/wait.h>

#include "internal/error.hpp"
#include "proc/detail/child.hpp"
#include "proc/detail/start.hpp"

QUON_UNIT("proc_execv");

extern "C" QUON_API int QLIBCExecv(const char *szPath, char *const argv[], int wait) {
  QUON_REQUIRE(szPath != nullptr && argv != nullptr, -1);
  quon::KeepChildReapable reapable;
  // Not waiting: detached by a second fork, so the program is nobody's child here.
  const unsigned flags = PROC_FORK_FLUSH_STD | PROC_FORK_NULL_STDIO | (wait ? 0u : PROC_FORK_DETACH);
  const pid_t pid = quon::start_program({.path = szPath, .argv = argv, .flags = flags});
  // The fork is QLIBCProcForkEx's step; its failure is recorded as that call does.
  if (pid == quon::kForkFailed) {
    QUON_SET_ERR(ERR_FORK_FAILED);
    return -1;
  }
  if (pid < 0) return -1;
  if (!wait) return 0;
  int status = 0;
  if (quon::wait_for(pid, &status) < 0) return -1;
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
