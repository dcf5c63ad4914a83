#include <quoncore/proc.h>

extern "C" QUON_API int QLIBCExec(const char *szPath, const char *szArg1, const char *szArg2,
                                  const char *szArg3, const char *szArg4) {
  // The first NULL ends the list, so later arguments are never passed.
  return QLIBCExecl(szPath,
                    PROC_FORK_RESET_PRIORITY | PROC_FORK_SETSID | PROC_FORK_CHDIR_ROOT |
                        PROC_FORK_CLEAR_ENV | PROC_FORK_CLOSE_LOCKS | PROC_FORK_NULL_STDIO,
                    szArg1, szArg2, szArg3, szArg4, static_cast<const char *>(nullptr));
}
