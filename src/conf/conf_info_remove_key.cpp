#include <quoncore/file.h>
#include <quoncore/info.h>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"

QUON_UNIT("conf_info_remove_key");

extern "C" QUON_API int QLIBCINFORemoveKey(const char *szKey) {
  QUON_REQUIRE(szKey != nullptr, -1);
  if (QLIBCFileLock(quon::kInfoLockTake, quon::kInfoLockSeconds) != 0) return -1;
  int removed = QLIBCFileRemoveKey(quon::kCurrentInfoFile, szKey);
  // The removal has happened or not whatever the release says; a failed
  // release is left recorded (ERR_UNLOCK_FAILED) for the caller to see.
  (void)QLIBCFileUnlock(quon::kInfoLockBit);
  return removed;
}
