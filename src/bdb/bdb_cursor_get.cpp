#include <quoncore/store.h>

#include <cerrno>

#include "internal/error.hpp"
#include "bdb/detail/store_engine.hpp"

QUON_UNIT("bdb_cursor_get");

namespace {

unsigned engine_flag(int type) {
  switch (type) {
    case BDB_CURSOR_SET: return R_CURSOR;
    case BDB_CURSOR_FIRST: return R_FIRST;
    case BDB_CURSOR_LAST: return R_LAST;
    case BDB_CURSOR_PREV: return R_PREV;
    default: return R_NEXT;
  }
}

// After passing over a hidden record the walk goes on in the same direction.
int type_after_skip(int type) {
  switch (type) {
    case BDB_CURSOR_FIRST:
    case BDB_CURSOR_SET: return BDB_CURSOR_NEXT;
    case BDB_CURSOR_LAST: return BDB_CURSOR_PREV;
    default: return type;
  }
}

}  // namespace

extern "C" QUON_API int QLIBCBdbCursorGet(BdbHandle *pDb, int fSkip, void **ppKey, size_t *pcbKey,
                                          void **ppValue, size_t *pcbValue) {
  QUON_REQUIRE(pDb != nullptr && pDb->db != nullptr, -1);
  QUON_REQUIRE(ppKey != nullptr && pcbKey != nullptr && ppValue != nullptr && pcbValue != nullptr,
               -1);
  DB *db = quon::store::engine(pDb);

  for (;;) {
    DBT key{};
    if (pDb->nCursorType == BDB_CURSOR_SET) {
      // The search key is the caller's key buffer.
      QUON_REQUIRE(*ppKey != nullptr && *pcbKey != 0, -1);
      key.data = *ppKey;
      key.size = *pcbKey;
    }
    DBT value{};
    const int r = db->seq(db, &key, &value, engine_flag(pDb->nCursorType));
    if (r == RET_ERROR) {
      const int e = errno;
      QUON_LOG(LOG_ERR, "errno=%d/%m, db->seq failed.", e);
      QUON_SET_ERR(quon::store::code_for_errno(e, ERR_DB_GET_FAILED, false));
      return -1;
    }
    if (r == RET_SPECIAL) {
      QUON_SET_ERR(ERR_DB_SEQ_FAILED);
      return -1;
    }
    // Hidden records are passed over before anything is copied: a skipping
    // caller never sees their bytes, even in its buffers.
    if (fSkip == 1 && quon::store::is_hidden(key.data, key.size)) {
      pDb->nCursorType = type_after_skip(pDb->nCursorType);
      continue;
    }
    if (QLIBCDBTCopyOut(&key, ppKey, pcbKey, 0) != 0) return -1;
    if (QLIBCDBTCopyOut(&value, ppValue, pcbValue, 1) != 0) return -1;
    return 0;
  }
}
