/*
 * Range-checks a cursor type and stores it in the handle, replacing the BDB_CURSOR_NEXT set by
 * QLIBCBdbOpen.
 */
#include <quoncore/store.h>

#include "internal/error.hpp"

QUON_UNIT("bdb_cursor_set_type");

extern "C" QUON_API int QLIBCBdbCursorSetType(BdbHandle *pDb, int nType) {
  QUON_REQUIRE(pDb != nullptr && nType >= BDB_CURSOR_SET && nType <= BDB_CURSOR_PREV, -1);
  pDb->nCursorType = nType;
  return 0;
}
