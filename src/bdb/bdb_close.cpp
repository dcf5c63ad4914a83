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

// A store place made of the handle's directory and name, borrowed.
struct Borrowed {
  store::Place place;
  explicit Borrowed(store::StoreHandle &h) {
    place.dir.reset(h.dirFd);
    place.name.reset(h.storeName);
  }
  ~Borrowed() {
    (void)place.dir.release();
    (void)place.name.release();
  }
};

// The write-back of a writing handle: the engine's pages into the copy, the
// unused bytes of the copy zeroed, the store's owner, mode and extended
// attributes onto it (after the last write: a write drops set-ID bits and
// file capabilities), the copy synced, then renamed over the store. A
// session that changed nothing leaves the store as it was (same file, same
// times). On failure the store is as it was. *written says whether the copy
// went into place.
Failure write_back(store::StoreHandle &h, DB *db, bool *written) {
  *written = false;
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
  if (!h.changed && !h.created && store::same_bytes(h.copyFd, h.sourceFd)) return {};
  // The engine's pages carry whatever their heap blocks held before; the
  // bytes no reader looks at are zeroed before anything is synced.
  store::scrub_copy(h.copyFd);
  if (const int outcome = quon::copy_file_attrs(h.sourceFd, h.copyFd)) {
    const int e = errno;
    if (e == EDQUOT) return {e, ERR_QUOTA_EXCEEDED};
    return {e, outcome == quon::kRecorded ? ERR_DB_CLOSE_FAILED : outcome};
  }
  if (::fsync(h.copyFd) != 0) return {errno, close_code(errno)};
  Borrowed b(h);
  if (int e = store::replace_store(b.place, h.copyName)) return {e, ERR_RENAME_FAILED};
  *written = true;
  struct stat st {};
  // Written here: the next open by this process need not check it.
  if (::fstat(h.copyFd, &st) == 0) store::remember_sound(st);
  return {};
}

}  // namespace

extern "C" QUON_API int QLIBCBdbClose(BdbHandle *pDb) {
  QUON_REQUIRE(pDb != nullptr, -1);
  store::StoreHandle &h = *store::store_of(pDb);
  int result = 0;
  if (DB *db = store::engine(pDb)) {
    if (h.copyFd >= 0) {
      bool written = false;
      const Failure f = write_back(h, db, &written);
      if (!written) ::unlinkat(h.dirFd, h.copyName, 0);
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
  if (h.copyFd >= 0) ::close(h.copyFd);
  // The next writing session may start: the store is in place.
  if (h.sourceFd >= 0) {
    struct stat st {};
    if (::fstat(h.sourceFd, &st) == 0) store::release_writer_lock(h.sourceFd, st);
    ::close(h.sourceFd);
  }
  if (h.dirFd >= 0) ::close(h.dirFd);
  std::free(h.copyName);
  std::free(h.storeName);
  std::free(&h);
  return result;
}
