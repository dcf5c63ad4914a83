#include <quoncore/file.h>
#include <quoncore/info.h>

#include "internal/error.hpp"
#include "internal/info_files.hpp"

QUON_UNIT("conf_info_set_key_value");

extern "C" QUON_API int QLIBCINFOSetKeyValue(const char *szKey, const char *szValue) {
  QUON_REQUIRE(szKey != nullptr && szValue != nullptr, -1);
  // A line break would end the pair early and plant a line of the caller's
  // choosing in the settings file; such a pair cannot be stored as one line.
  QUON_REQUIRE(quon::info_pair_reads_back(szKey, szValue), -1);

  if (QLIBCFileLock(quon::kInfoLockTake, quon::kInfoLockSeconds) != 0) return -1;
  int written = QLIBCFileSetKeyValue(quon::kCurrentInfoFile, szKey, szValue, quon::kInfoPairFormat);
  // Released on every path: a failed write must not keep other writers out.
  int released = QLIBCFileUnlock(quon::kInfoLockBit);
  if (written < 0) return -1;
  return released == 0 ? 0 : -1;
}
