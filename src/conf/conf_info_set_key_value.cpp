#include <quoncore/file.h>
#include <quoncore/info.h>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("conf_info_set_key_value");

extern "C" QUON_API int QLIBCINFOSetKeyValue(const char *szKey, const char *szValue) {
  QUON_REQUIRE(szKey != nullptr && szValue != nullptr, -1);
  // Refused before the lock is taken when the look-up could not return the
  // pair as given (a line break would also plant a line of the caller's
  // choosing in the settings file).
  if (int e = quon::kv::check_pair(quon::kInfoPairFormat, szKey, szValue, quon::kv::Reader::KeyValue))
    QUON_FAIL_WITH(e, -1);

  if (QLIBCFileLock(quon::kInfoLockTake, quon::kInfoLockSeconds) != 0) return -1;
  int written = QLIBCFileSetKeyValue(quon::kCurrentInfoFile, szKey, szValue, quon::kInfoPairFormat);
  // Released on every path: a failed write must not keep other writers out.
  int released = QLIBCFileUnlock(quon::kInfoLockBit);
  if (written < 0) return -1;
  return released == 0 ? 0 : -1;
}
