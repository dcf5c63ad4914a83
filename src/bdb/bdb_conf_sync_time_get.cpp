#include <quoncore/store.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "bdb/detail/sync_time.hpp"

QUON_UNIT("bdb_conf_sync_time_get");

extern "C" QUON_API int QLIBCBdbConfSyncTimeGet(BdbHandle *pDb, void **ppTime) {
  QUON_REQUIRE(pDb != nullptr && ppTime != nullptr, -1);
  size_t cb = 0;
  if (QLIBCBdbGet(pDb, quon::synctime::kConfKey, quon::synctime::kConfKeyLen, ppTime, &cb) != 0)
    return -1;
  // Callers read 8 bytes from the buffer: a record of another length (not
  // one this library wrote) is refused rather than read past its end.
  if (cb != quon::synctime::kStampLen) {
    std::free(*ppTime);
    *ppTime = nullptr;
    QUON_SET_ERR(ERR_READ_FAILED);
    return -1;
  }
  return 0;
}
