#include <quoncore/proc.h>

#include <csignal>
#include <unistd.h>

#include "internal/error.hpp"

QUON_UNIT("proc_kill");

namespace {
constexpr int kMaxPids = 256;
}

extern "C" QUON_API int QLIBCKill(const char *szName, int force) {
  QUON_REQUIRE(szName != nullptr, -1);
  // "" is in every command line: it would signal every process there is.
  QUON_REQUIRE(*szName != '\0', -1);
  int pids[kMaxPids];
  int n = QLIBCPs(szName, pids, kMaxPids);
  if (n < 0) return -1;
  int signalled = 0;
  for (int i = 0; i < n; ++i) {
    if (pids[i] <= 0) continue;
    ::kill(pids[i], force ? SIGKILL : SIGTERM);  // one already gone is no failure
    ++signalled;
  }
  if (!force) ::usleep(100 * 1000);

  // Whatever did not stop when asked, or has not stopped yet, is killed.
  n = QLIBCPs(szName, pids, kMaxPids);
  if (n < 0) return -1;
  for (int i = 0; i < n; ++i)
    if (pids[i] > 0) ::kill(pids[i], SIGKILL);
  return signalled;
}
