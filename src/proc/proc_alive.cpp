#include <quoncore/proc.h>

#include <cerrno>
#include <climits>
#include <csignal>

extern "C" QUON_API int QLIBCProcAlive(unsigned int pid) {
  // 0 and ids beyond INT_MAX would make kill() address process groups.
  if (pid == 0 || pid > static_cast<unsigned int>(INT_MAX)) return 0;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return 1;
  return errno == EPERM ? 1 : 0;  // exists, but belongs to someone else
}
