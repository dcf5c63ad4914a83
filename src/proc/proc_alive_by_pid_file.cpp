/*
 * Sends signal 0 through the pid file; any nonzero result, errors included, reads as 0.
 */
#include <quoncore/proc.h>

extern "C" QUON_API int QLIBCProcAliveByPidFile(const char *szPidFile) {
  return QLIBCProcSignalByPidFile(szPidFile, 0) == 0 ? 1 : 0;
}
