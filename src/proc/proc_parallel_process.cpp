#include <quoncore/proc.h>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_parallel_process");

namespace {
constexpr int kMaxWorkers = 10;
}

extern "C" QUON_API int QLIBCProcParallelProcess(int nTasks, int (*pfnTask)(int, void *),
                                                 void *pArg) {
  if (pfnTask == nullptr || nTasks < 0) {
    QUON_LOG(LOG_ERR, "Bad parameters");
    return -1;
  }
  if (nTasks == 0) return 0;
  const int workers = nTasks < kMaxWorkers ? nTasks : kMaxWorkers;
  const int rest = nTasks % workers;
  const int share = nTasks / workers + (rest != 0 ? 1 : 0);

  quon::MallocPtr<pid_t> pids(static_cast<pid_t *>(std::calloc(workers, sizeof(pid_t))));
  if (!pids) {
    QUON_LOG(LOG_ERR, "Fail to allocate memory");
    return -1;
  }
  int next = 0;
  for (int k = 0; k < workers; ++k) {
    const int mine = (rest != 0 && k >= rest) ? share - 1 : share;
    const int pid = QLIBCProcFork();
    if (pid < 0) {
      QUON_LOG(LOG_ERR, "Fail to fork");
      // The workers already running are still the caller's children: they
      // finish and are reaped here rather than left as zombies.
      for (int j = 0; j < k; ++j) {
        int status;
        quon::wait_for(pids.get()[j], &status);
      }
      return -1;
    }
    if (pid == 0) {
      int failed = 0;
      for (int i = next; i < next + mine; ++i)
        if (pfnTask(i, pArg) < 0) failed = 1;
      ::_exit(failed);
    }
    pids.get()[k] = pid;
    next += mine;
  }

  bool failed = false;
  for (int k = 0; k < workers; ++k) {
    int status = 0;
    // A worker ended by a signal, or one whose end could not be seen, may
    // not have done its tasks: that is no success.
    if (quon::wait_for(pids.get()[k], &status) < 0 || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      QUON_SET_ERR(ERR_SYSTEM);
      failed = true;
    }
  }
  return failed ? -1 : 0;
}
