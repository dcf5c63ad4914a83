/*
 * Looks up a key and hands its value back decoded, in a malloc-family buffer that the caller
 * passes in or receives and must free.
 */
#include <quoncore/store.h>

#include <cerrno>

#include "internal/error.hpp"
#include "bdb/detail/store_engine.hpp"

QUON_UNIT("bdb_get");

extern "C" QUON_API int QLIBCBdbGet(BdbHandle *pDb, const void *pKey, size_t cbKey, void **ppValue,
                                    size_t *pcbValue) {
  QUON_REQUIRE(pDb != nullptr && pDb->db != nullptr && pKey != nullptr && cbKey != 0, -1);
  QUON_REQUIRE(ppValue != nullptr && pcbValue != nullptr, -1);
  DB *db = quon::store::engine(pDb);

  DBT key{const_cast<void *>(pKey), cbKey};
  DBT value{};
  const int r = db->get(db, &key, &value, 0);
  if (r == RET_ERROR) {
    const int e = errno;
    QUON_LOG(LOG_ERR, "errno=%d/%m, db->get failed.", e);
    QUON_SET_ERR(quon::store::code_for_errno(e, ERR_DB_GET_FAILED, false));
    return -1;
  }
  if (r == RET_SPECIAL) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return -1;
  }
  // The engine's value points into its own memory and lasts only until a later call, so it is
  // copied out; the final 1 asks for decoding.
  return QLIBCDBTCopyOut(&value, ppValue, pcbValue, 1) == 0 ? 0 : -1;
}
