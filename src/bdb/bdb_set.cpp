#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "bdb/detail/store_engine.hpp"

QUON_UNIT("bdb_set");

extern "C" QUON_API int QLIBCBdbSet(BdbHandle *pDb, const void *pKey, size_t cbKey,
                                    const void *pValue, size_t cbValue) {
  QUON_REQUIRE(pDb != nullptr && pDb->db != nullptr && pKey != nullptr && cbKey != 0, -1);
  QUON_REQUIRE(pValue != nullptr && cbValue != 0, -1);
  DB *db = quon::store::engine(pDb);

  // The encoding overwrites every byte of its output. Short values (most
  // are) are encoded on the stack: an allocation costs more than their
  // encoding.
  unsigned char onStack[512];
  quon::MallocPtr<void> onHeap;
  void *out = onStack;
  if (cbValue > sizeof onStack) {
    onHeap.reset(std::malloc(cbValue));
    if (!onHeap) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    out = onHeap.get();
  }
  const DBT plain{const_cast<void *>(pValue), cbValue};
  size_t cbOut = cbValue;
  if (QLIBCDBTEncode(&plain, &out, &cbOut) != 0) return -1;

  quon::store::store_of(pDb)->changed = true;
  DBT key{const_cast<void *>(pKey), cbKey};
  if (quon::store::is_hidden(pKey, cbKey)) {
    // Bookkeeping records exist once per key, even in a store with duplicates.
    if (db->del(db, &key, 0) < 0) {
      QUON_LOG(LOG_ERR, "errno=%d/%m, db->del failed.", errno);
      return -1;
    }
  }
  const DBT value{out, cbOut};
  const int r = db->put(db, &key, &value, 0);
  if (r == RET_ERROR) {
    const int e = errno;
    QUON_LOG(LOG_ERR, "errno=%d/%m, db->put failed.", e);
    QUON_SET_ERR(quon::store::code_for_errno(e, ERR_DB_PUT_FAILED, true));
    return -1;
  }
  return r == RET_SUCCESS ? 0 : -1;
}
