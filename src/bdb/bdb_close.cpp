#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

#include "internal/error.hpp"
#include "bdb/detail/store_engine.hpp"

QUON_UNIT("bdb_close");

namespace {

void record_close_failure(int e) {
  errno = e;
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

}  // namespace

extern "C" QUON_API int QLIBCBdbClose(BdbHandle *pDb) {
  QUON_REQUIRE(pDb != nullptr, -1);
  if (DB *db = quon::store::engine(pDb)) {
    // Write the cached pages back first: the only point where changes are
    // certain to reach the file. The engine's close gives up without
    // releasing anything when this step fails, so the library then closes
    // the engine's descriptor itself rather than leak it.
    const int fd = db->fd(db);
    if (db->sync(db, 0) != 0) {
      const int e = errno;
      record_close_failure(e);
      if (fd >= 0) ::close(fd);
    } else if (db->close(db) != 0) {
      record_close_failure(errno);
    }
  }
  std::free(pDb);
  return 0;
}
