/*
 * Stores a list as one record: builds the key, packs a copy of the block with its pointers turned
 * into offsets, and writes it.
 */
#include <quoncore/container.h>
#include <quoncore/store.h>

#include <cstdlib>

#include "internal/outcome.hpp"
#include "container/detail/list_db.hpp"

QUON_UNIT("list_db_set");

extern "C" QUON_API int QLIBCListDBSet1(BdbHandle *pDb, const char *szKey, const SzList *pList,
                                        int fPrefix) {
  QUON_REQUIRE(pDb != nullptr && szKey != nullptr && pList != nullptr, -1);
  quon::MallocPtr<char> key;
  size_t cbKey = 0;
  if (const int o = quon::listdb::record_key(szKey, fPrefix, key, &cbKey)) QUON_FAIL_WITH(o, -1);
  // The whole block of nSize bytes is written, free space included, as the packer accepts no other
  // size.
  quon::MallocPtr<void> packed(QLIBCListDBPack(pList, pList->nSize));
  if (!packed) return -1;
  return QLIBCBdbSet(pDb, key.get(), cbKey, packed.get(), static_cast<size_t>(pList->nSize)) == 0
             ? 0
             : -1;
}
