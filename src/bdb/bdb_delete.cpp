#include <quoncore/store.h>

#include <cerrno>

#include "internal/error.hpp"
#include "bdb/detail/store_engine.hpp"

QUON_UNIT("bdb_delete");

extern "C" QUON_API int QLIBCBdbDelete(BdbHandle *pDb, const void *pKey, size_t cbKey) {
  QUON_REQUIRE(pKey != nullptr && cbKey != 0 && pDb != nullptr && pDb->db != nullptr, -1);
  DB *db = quon::store::engine(pDb);

  DBT key{const_cast<void *>(pKey), cbKey};
  const int r = db->del(db, &key, 0);
  // Deleting a missing key changes nothing.
  if (r != RET_SPECIAL) quon::store::store_of(pDb)->changed = true;
  if (r == RET_ERROR) {
    const int e = errno;
    QUON_LOG(LOG_ERR, "errno=%d/%m, db->del failed.", e);
    QUON_SET_ERR(quon::store::code_for_errno(e, ERR_DB_DELETE_FAILED, true));
    return -1;
  }
  if (r == RET_SPECIAL) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return -1;
  }
  return 0;
}
