#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/detail/store_engine.hpp"
#include "bdb/detail/store_file.hpp"
#include "internal/error.hpp"

QUON_UNIT("bdb_close");

namespace {

namespace store = quon::store;

int close_code(int e) {
  switch (e) {
    case EIO: return ERR_IO;
    case EINTR: return ERR_INTERRUPTED;
    case ENOSPC: return ERR_NO_SPACE;
    case EDQUOT: return ERR_QUOTA_EXCEEDED;
    default: return ERR_DB_CLOSE_FAILED;
  }
}

// The write-back of a writing handle: the engine's pages into the copy and
// the copy synced (the engine's sync does both), then the copy renamed over
// the store. 0, or the errno of the failing step; the store is then as it
// was and the copy is gone.
int write_back(store::StoreHandle &h, DB *db, bool &renameFailed) {
  if (db->sync(db, 0) != 0) {
    const int e = errno;
    store::release_failed_engine(db);
    return e;
  }
  // Everything is in the copy: the engine's close only frees its memory and
  // closes its descriptor.
  if (db->close(db) != 0) return errno;
  if (int e = store::replace_store(h.copyPath, h.storePath)) {
    renameFailed = true;
    return e;
  }
  struct stat st {};
  // Written here: the next open by this process need not check it.
  if (::fstat(h.copyFd, &st) == 0) store::remember_sound(st);
  return 0;
}

}  // namespace

extern "C" QUON_API int QLIBCBdbClose(BdbHandle *pDb) {
  QUON_REQUIRE(pDb != nullptr, -1);
  store::StoreHandle &h = *store::store_of(pDb);
  int result = 0;
  if (DB *db = store::engine(pDb)) {
    if (h.copyFd >= 0) {
      bool renameFailed = false;
      if (const int e = write_back(h, db, renameFailed)) {
        ::unlink(h.copyPath);
        errno = e;
        if (renameFailed) {
          QUON_LOG(LOG_ERR, "errno=%d/%m, rename of the written store over %s failed.", e, h.storePath);
          QUON_SET_ERR(ERR_RENAME_FAILED);
        } else {
          QUON_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", e);
          QUON_SET_ERR(close_code(e));
        }
        result = -1;
      }
    } else if (db->close(db) != 0) {
      // A reading handle loses nothing when its close fails.
      const int e = errno;
      QUON_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", e);
      if (e == EIO || e == EINTR || e == EROFS || e == ENOSPC) QUON_SET_ERR(close_code(e));
    }
  }
  if (h.copyFd >= 0) ::close(h.copyFd);
  std::free(h.copyPath);
  std::free(h.storePath);
  std::free(&h);
  return result;
}
