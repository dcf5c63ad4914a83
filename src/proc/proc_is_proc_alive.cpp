/*
 * Asks QLIBCPs without an array, so it stops at the first match; a failed listing reads as 0.
 */
#include <quoncore/proc.h>

#include "internal/error.hpp"

QUON_UNIT("proc_is_proc_alive");

extern "C" QUON_API int QLIBCIsProcAlive(const char *szName) {
  QUON_REQUIRE(szName != nullptr, 0);
  return QLIBCPs(szName, nullptr, 0) > 0 ? 1 : 0;
}
