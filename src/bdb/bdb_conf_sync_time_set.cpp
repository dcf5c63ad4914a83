/*
 * Stores the configuration time stamp as a single record through QLIBCBdbSet.
 */
#include <quoncore/store.h>

#include "internal/error.hpp"
#include "bdb/detail/sync_time.hpp"

QUON_UNIT("bdb_conf_sync_time_set");

extern "C" QUON_API int QLIBCBdbConfSyncTimeSet(BdbHandle *pDb, uint64_t timeSync) {
  QUON_REQUIRE(pDb != nullptr, -1);
  // QLIBCBdbConfSyncTimeGet refuses any other length than these 8 bytes.
  return QLIBCBdbSet(pDb, quon::synctime::kConfKey, quon::synctime::kConfKeyLen, &timeSync,
                     sizeof timeSync) == 0
             ? 0
             : -1;
}
