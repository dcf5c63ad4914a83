#include <quoncore/proc.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc/detail/arg_vector.hpp"
#include "proc/detail/child.hpp"
#include "proc/detail/credentials.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "proc/detail/pipe_list.hpp"
#include "proc/detail/spawn.hpp"

QUON_UNIT("proc_execl");

namespace {

constexpr unsigned kSpawnable = PROC_FORK_FLUSH_STD | PROC_EXEC_RAW_STATUS | PROC_FORK_NULL_STDIO |
                                PROC_FORK_CLEAR_ENV | PROC_FORK_SETSID | PROC_FORK_CHDIR_ROOT |
                                PROC_FORK_RESET_PRIORITY | PROC_FORK_CLOSE_LOCKS;

// Whether posix_spawn can prepare this child exactly as the fork would: a
// nice value of 0 needs no reset, and the lock files close at the exec.
bool spawnable(unsigned flags) {
  if ((flags & ~kSpawnable) != 0) return false;
  if (flags & PROC_FORK_RESET_PRIORITY) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice != 0 || errno != 0) return false;
  }
  return true;
}

pid_t start(const char *path, unsigned flags, char *const *argv) {
  if (spawnable(flags)) {
    quon::PathOnlyEnv pathOnly;
    if (pathOnly.ok()) {
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t pid = quon::try_spawn({.path = path,
                                         .argv = argv,
                                         .envp = (flags & PROC_FORK_CLEAR_ENV) ? pathOnly.envp() : nullptr,
                                         .nullStdio = (flags & PROC_FORK_NULL_STDIO) != 0,
                                         .setsid = (flags & PROC_FORK_SETSID) != 0,
                                         .chdirRoot = (flags & PROC_FORK_CHDIR_ROOT) != 0});
      if (pid > 0) return pid;
    }
  }
  quon::CredentialsFn credentials = nullptr;
  if (flags & PROC_EXEC_CREDENTIALS) {
    const char *why = nullptr;
    credentials = quon::credentials_function(&why);
    if (why != nullptr) QUON_LOG(LOG_ERR, "%s", why);
  }
  const int r = QLIBCProcForkEx(flags);
  if (r != 0) return r;
  // _exit throughout: the child must not run the caller's exit handlers or
  // flush the stdio buffers it copied from the caller.
  if ((flags & PROC_EXEC_AMBIENT_CAPS) && QLIBCAmbientAllCap() != 0) ::_exit(255);
  if ((flags & PROC_EXEC_CREDENTIALS) && !quon::credentials_allow(credentials, path)) ::_exit(255);
  quon::pipes::close_listed_in_child();
  ::execv(path, argv);
  ::_exit(255);
}

}  // namespace

extern "C" QUON_API int QLIBCExecl(const char *szPath, int flags, ...) {
  QUON_REQUIRE(szPath != nullptr, -1);
  const unsigned uflags = static_cast<unsigned>(flags) | PROC_FORK_FLUSH_STD;

  // The vector is built before the fork: the child then allocates nothing.
  va_list ap;
  va_start(ap, flags);
  quon::MallocPtr<char *> argv(quon::arg_vector(szPath, ap));
  va_end(ap);
  if (!argv) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }

  quon::KeepChildReapable reapable;
  const pid_t pid = start(szPath, uflags, argv.get());
  if (pid < 0) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  // Detached: the program is nobody's child here, there is nothing to wait for.
  if (uflags & PROC_FORK_DETACH) return 0;

  int status = 0;
  if (quon::wait_for(pid, &status) < 0) {
    // Reaped elsewhere (SIGCHLD ignored): the outcome is unknown, which must
    // not read as a clean exit.
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  if (uflags & PROC_EXEC_RAW_STATUS) return status;
  if (!WIFEXITED(status)) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  return WEXITSTATUS(status);
}
