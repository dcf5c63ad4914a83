#include <quoncore/proc.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/resource.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "internal/error.hpp"
#include "internal/lock_files.hpp"
#include "proc/detail/pipe_list.hpp"

QUON_UNIT("proc_fork");

namespace {

void clear_env_to_path() {
  const char *path = std::getenv("PATH");
  // clearenv may release the storage the value lives in.
  char *copy = path != nullptr ? ::strdup(path) : nullptr;
  ::clearenv();
  if (copy != nullptr) {
    ::setenv("PATH", copy, 1);
    std::free(copy);
  }
}

// The child's preparation, in the flag table's order; its failures pass
// silently, except the second fork of a detach.
void prepare_child(unsigned flags) {
  if (flags & PROC_FORK_RESET_PRIORITY) ::setpriority(PRIO_PROCESS, 0, 0);
  if (flags & PROC_FORK_CLEAR_ENV) clear_env_to_path();
  if (flags & (PROC_FORK_CLOSE_LOCKS | PROC_FORK_CLOSE_FDS)) quon::close_lock_files_for_exec();
  if (flags & PROC_FORK_NULL_STDIO) quon::child::null_stdio();
  if (flags & PROC_FORK_CLOSE_FDS) {
    ::closelog();
    quon::child::close_fds_from(3);
  }
  if (flags & PROC_FORK_DETACH) {
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      QUON_LOG(LOG_ERR, "Failed to fork(). errno=[%d/%m]", errno);
      ::_exit(255);
    }
    if (grandchild > 0) ::_exit(0);
    ::usleep(1);
  }
  if (flags & PROC_FORK_SETSID) ::setsid();
  if (flags & PROC_FORK_CHDIR_ROOT) {
    if (::chdir("/") != 0) return;  // the last step: nothing to skip
  }
}

}  // namespace

extern "C" QUON_API int QLIBCProcForkEx(unsigned int flags) {
  if (flags & PROC_FORK_FLUSH_STD) {
    std::fflush(stdout);
    std::fflush(stderr);
  } else {
    std::fflush(nullptr);
  }
  // With the pipe list held: a child that goes on to execute a program
  // closes the caller's pipes from a whole copy of it.
  const pid_t pid = quon::pipes::fork_with_list();
  if (pid < 0) {
    QUON_SET_ERR(ERR_FORK_FAILED);
    return -1;
  }
  if (pid == 0) {
    prepare_child(flags);
    return 0;
  }
  if ((flags & PROC_FORK_DETACH) == 0) return pid;

  int status = 0;
  if (quon::wait_for(pid, &status) < 0) return errno == ECHILD ? 1 : -1;
  return ((status >> 8) & 0xff) == 0 ? 1 : -1;
}
