#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>

#include "internal/error.hpp"
#include "internal/store_engine.hpp"

QUON_UNIT("bdb_close");

extern "C" QUON_API int QLIBCBdbClose(BdbHandle *pDb) {
  QUON_REQUIRE(pDb != nullptr, -1);
  if (DB *db = quon::store::engine(pDb)) {
    // close writes the cached pages back: the only point where changes are
    // certain to be in the file.
    if (db->close(db) != 0) {
      const int e = errno;
      QUON_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", e);
      int code = 0;
      switch (e) {
        case EIO: code = ERR_IO; break;
        case EINTR: code = ERR_INTERRUPTED; break;
        case ENOSPC: code = ERR_NO_SPACE; break;
        case EROFS: code = ERR_DB_CLOSE_FAILED; break;
        default: break;
      }
      if (code != 0) QUON_SET_ERR(code);
    }
  }
  std::free(pDb);
  return 0;
}
