/*
 * Runs a program with null stdio and either waits for its exit code or detaches it. Waiting tries
 * a spawn first and falls back to a fork; the detached case always forks, since it needs the
 * second fork made by QLIBCProcForkEx.
 */
#include <quoncore/proc.h>

#include <cerrno>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "internal/error.hpp"
#include "proc/detail/pipe_list.hpp"
#include "proc/detail/spawn.hpp"

QUON_UNIT("proc_execv");

extern "C" QUON_API int QLIBCExecv(const char *szPath, char *const argv[], int wait) {
  QUON_REQUIRE(szPath != nullptr && argv != nullptr, -1);
  quon::KeepChildReapable reapable;
  pid_t pid = -1;
  if (wait) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid = quon::try_spawn({.path = szPath, .argv = argv, .nullStdio = true});
  }
  if (pid < 0) {
    // When waiting, r is the child's pid; when detaching, the caller gets 1 and the grandchild 0.
    const int r = QLIBCProcForkEx(wait ? PROC_FORK_FLUSH_STD
                                       : PROC_FORK_FLUSH_STD | PROC_FORK_DETACH);
    if (r < 0) return -1;
    if (r == 0) {
      quon::child::null_stdio();
      quon::pipes::close_listed_in_child();
      ::execv(szPath, argv);
      ::_exit(255);
    }
    if (!wait) return 0;
    pid = r;
  }
  int status = 0;
  if (quon::wait_for(pid, &status) < 0) return -1;
  // Death by a signal gives -1, while a failed exec reads as exit code 255.
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}
