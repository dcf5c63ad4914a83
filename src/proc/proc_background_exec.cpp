#include <quoncore/proc.h>

#include "internal/error.hpp"
#include "proc/detail/start.hpp"

QUON_UNIT("proc_background_exec");

extern "C" QUON_API int QLIBCBackgroundExec(const char *szPath, const char *szArg1,
                                            const char *szArg2, const char *szArg3,
                                            const char *szArg4) {
  QUON_REQUIRE(szPath != nullptr, -1);
  // The first NULL ends the vector, so later arguments are never passed.
  char *argv[] = {const_cast<char *>(szPath), const_cast<char *>(szArg1),
                  const_cast<char *>(szArg2), const_cast<char *>(szArg3),
                  const_cast<char *>(szArg4), nullptr};
  const pid_t pid = quon::start_program(
      {.path = szPath, .argv = argv, .flags = PROC_FORK_NULL_STDIO | PROC_FORK_SETSID, .flush = false});
  if (pid < 0) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  return pid;
}
