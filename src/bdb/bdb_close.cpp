#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/detail/store_engine.hpp"
#include "bdb/detail/store_file.hpp"
#include "bdb/detail/store_scrub.hpp"
#include "internal/error.hpp"
#include "internal/file_attrs.hpp"
#include "internal/outcome.hpp"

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

// How a write-back step failed: the errno, and the code to record.
struct Failure {
  int err = 0;
  int code = 0;
};

// The write-back of a writing handle: the engine's pages into the copy, the
// unused bytes of the copy zeroed, then the replacement's commit (the
// store's owner, mode and extended attributes onto the copy, after the last
// write: a write drops set-ID bits and file capabilities; the copy synced,
// named and renamed over the store, the directory synced). A session that
// changed nothing leaves the store as it was (same file, same times). On
// failure the store is as it was.
Failure write_back(store::StoreHandle &h, DB *db) {
  quon::Replacement &r = *h.replacement;
  if (db->sync(db, 0) != 0) {
    const int e = errno;
    store::release_failed_engine(db);
    return {e, close_code(e)};
  }
  // Everything is in the copy: the engine's close only frees its memory and
  // closes its descriptor.
  if (db->close(db) != 0) return {errno, close_code(errno)};
  // Records written through the engine's own handle go unseen by this
  // layer: the bytes tell.
  if (!h.changed && !h.created && store::same_bytes(r.fd(), h.sourceFd)) return {};
  // The engine's pages carry whatever their heap blocks held before; the
  // bytes no reader looks at are zeroed before anything is synced.
  store::scrub_copy(r.fd());
  const int copyFd = r.fd();
  struct stat st {};
  const bool statted = ::fstat(copyFd, &st) == 0;
  errno = 0;
  if (const int outcome = r.commit()) {
    const int e = errno;
    if (outcome == ERR_WRITE_FAILED) return {e, e != 0 ? close_code(e) : ERR_DB_CLOSE_FAILED};
    return {e, outcome == quon::kRecorded ? ERR_DB_CLOSE_FAILED : outcome};
  }
  QUON_WARN_DIR_SYNC(r.dir_sync_errno(), h.storeName);
  // Written here: the next open by this process need not check it.
  if (statted) store::remember_sound(st);
  return {};
}

}  // namespace

extern "C" QUON_API int QLIBCBdbClose(BdbHandle *pDb) {
  QUON_REQUIRE(pDb != nullptr, -1);
  store::StoreHandle &h = *store::store_of(pDb);
  int result = 0;
  if (DB *db = store::engine(pDb)) {
    if (h.replacement != nullptr) {
      const Failure f = write_back(h, db);
      if (f.code != 0) {
        errno = f.err;
        if (f.code == ERR_RENAME_FAILED)
          QUON_LOG(LOG_ERR, "errno=%d/%m, rename of the written store over %s failed.", f.err, h.storeName);
        else
          QUON_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", f.err);
        QUON_SET_ERR(f.code);
        result = -1;
      }
    } else if (db->close(db) != 0) {
      // A reading handle loses nothing when its close fails.
      const int e = errno;
      QUON_LOG(LOG_ERR, "errno=%d/%m, db->close failed.", e);
      if (e == EIO || e == EINTR || e == EROFS || e == ENOSPC) QUON_SET_ERR(close_code(e));
    }
  }
  // An uncommitted copy goes with its replacement.
  if (h.replacement != nullptr) h.replacement->~Replacement();
  // The next writing session may start: the store is in place.
  if (h.sourceFd >= 0) {
    struct stat st {};
    if (::fstat(h.sourceFd, &st) == 0) store::release_writer_lock(h.sourceFd, st);
    ::close(h.sourceFd);
  }
  std::free(h.storeName);
  std::free(&h);
  return result;
}
