/*
 * Loads a list from the database: builds the record key, fetches the bytes and unpacks them into a
 * new list block.
 */
#include <quoncore/container.h>
#include <quoncore/store.h>

#include <climits>
#include <cstdlib>

#include "internal/outcome.hpp"
#include "container/detail/list_db.hpp"

QUON_UNIT("list_db_get");

extern "C" QUON_API SzList *QLIBCListDBGet1(BdbHandle *pDb, const char *szKey, int fPrefix) {
  QUON_REQUIRE(pDb != nullptr && szKey != nullptr, nullptr);
  quon::MallocPtr<char> key;
  size_t cbKey = 0;
  if (const int o = quon::listdb::record_key(szKey, fPrefix, key, &cbKey)) QUON_FAIL_WITH(o, nullptr);
  void *data = nullptr;
  size_t cbData = 0;
  // A failed fetch returns null without setting an error here.
  if (QLIBCBdbGet(pDb, key.get(), cbKey, &data, &cbData) != 0) return nullptr;
  // Owns the fetched bytes, so each return below frees them.
  quon::MallocPtr<void> value(data);
  // The unpacker takes an int length, so a larger record is refused before the cast.
  if (cbData > static_cast<size_t>(INT_MAX)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return nullptr;
  }
  return QLIBCListDBUnpack(value.get(), static_cast<int>(cbData));
}
