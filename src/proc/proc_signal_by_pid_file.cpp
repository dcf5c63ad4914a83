/*
 * Signals the process whose id a file holds.
 */
#include <quoncore/proc.h>

#include <csignal>

#include "internal/error.hpp"

QUON_UNIT("proc_signal_by_pid_file");

extern "C" QUON_API int QLIBCProcSignalByPidFile(const char *szPidFile, int sig) {
  QUON_REQUIRE(szPidFile != nullptr && sig >= 0, -1);
  const int pid = QLIBCReadPidFile(szPidFile);
  // Covers an unreadable file (-1) and unusable content (0); kill() would take 0 as the caller's
  // own process group.
  if (pid <= 0) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if (::kill(pid, sig) != 0) {
    QUON_SET_ERR(ERR_UNKNOWN);
    return -1;
  }
  return 0;
}
