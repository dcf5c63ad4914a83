#include <quoncore/store.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bdb/detail/db185.h"
#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "bdb/detail/store_engine.hpp"

QUON_UNIT("bdb_open");

namespace {

constexpr int kAccepted = O_CREAT | O_EXCL | O_TRUNC | O_NONBLOCK;

// The engine answers bad flags with the same EINVAL as a bad format; only
// flags it takes may reach it, so that EINVAL can only mean the format.
bool flags_accepted(int flags) {
  const int mode = flags & O_ACCMODE;
  if (mode != O_RDONLY && mode != O_RDWR) return false;
  return (flags & ~(O_ACCMODE | kAccepted)) == 0;
}

bool same_regular_file(const struct stat &a, const struct stat &b) {
  return S_ISREG(a.st_mode) && S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

extern "C" QUON_API BdbHandle *QLIBCBdbOpen(const char *szPath, int flags, int fDup) {
  QUON_REQUIRE(szPath != nullptr && szPath[0] != '\0', nullptr);
  QUON_REQUIRE(flags_accepted(flags), nullptr);

  quon::MallocPtr<BdbHandle> handle(static_cast<BdbHandle *>(std::calloc(1, sizeof(BdbHandle))));
  if (!handle) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }

  // What the path named before the engine looked at it: a bad-format file
  // is removed only if it is still that same regular file afterwards.
  struct stat before {};
  const bool existed = lstat(szPath, &before) == 0;

  // Every other setting 0: the engine's defaults (page size, byte order,
  // comparison), so the files are those the engine makes by itself.
  BTREEINFO info{};
  info.cachesize = quon::store::kCacheBytes;
  if (fDup == 1) info.flags = R_DUP;
  DB *db = __dbopen(szPath, flags, 0666, DB_BTREE, &info);
  if (db != nullptr) {
    handle->db = reinterpret_cast<struct __db *>(db);
    handle->nCursorType = BDB_CURSOR_NEXT;
    return handle.release();
  }

  const int e = errno;
  switch (e) {
    case ENOENT:
      QUON_SET_ERR(ERR_NO_SUCH_FILE);
      break;
    case EACCES:
      QUON_SET_ERR(ERR_PERMISSION_DENIED);
      break;
    case EINVAL: {
      QUON_SET_ERR(ERR_DB_OPEN_FAILED);
      struct stat after {};
      // Never a directory, device, link or a file that replaced the one read.
      if (existed && lstat(szPath, &after) == 0 && same_regular_file(before, after) &&
          unlink(szPath) == 0)
        QUON_LOG(LOG_ERR, "[%s] format error, remove it.", szPath);
      break;
    }
    case ENOSPC:
      QUON_SET_ERR(ERR_NO_SPACE);
      break;
    default:
      QUON_SET_ERR(ERR_OPEN_FAILED);
      errno = e;
      QUON_LOG(LOG_NOTICE, "errno=%d/%m, dbopen failed.", e);
      break;
  }
  return nullptr;
}
