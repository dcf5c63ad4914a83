/*
 * Compares the store's recorded configuration time with the expected one: 1 if they differ,
 * whether older or newer, 0 if equal, -1 if unreadable.
 */
#include <quoncore/store.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("bdb_is_need_to_rebuild");

extern "C" QUON_API int QLIBCBdbIsNeedToRebuild(BdbHandle *pDb, uint64_t timeExpected) {
  QUON_REQUIRE(pDb != nullptr, -1);
  void *buf = nullptr;
  if (QLIBCBdbConfSyncTimeGet(pDb, &buf) != 0) return -1;
  quon::MallocPtr<void> stamp(buf);
  uint64_t stored;
  std::memcpy(&stored, stamp.get(), sizeof stored);
  return stored != timeExpected ? 1 : 0;
}
