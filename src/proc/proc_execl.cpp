#include <quoncore/proc.h>

#include <cstdarg>
#include <sys/wait.h>

#include "proc/detail/arg_vector.hpp"
#include "proc/detail/child.hpp"
#include "proc/detail/credentials.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "proc/detail/start.hpp"

QUON_UNIT("proc_execl");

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

  quon::CredentialsFn credentials = nullptr;
  if (uflags & PROC_EXEC_CREDENTIALS) {
    const char *why = nullptr;
    credentials = quon::credentials_function(&why);
    if (why != nullptr) QUON_LOG(LOG_ERR, "%s", why);
  }
  quon::KeepChildReapable reapable;
  const pid_t pid =
      quon::start_program({.path = szPath, .argv = argv.get(), .flags = uflags, .credentials = credentials});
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
