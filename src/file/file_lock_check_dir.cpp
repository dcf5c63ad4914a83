#include <quoncore/file.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "file/detail/lock_table.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_lock_check_dir");

namespace quon::locks {

int ensure_lock_files(int dir, std::uint32_t listed) noexcept {
  std::uint32_t bit = 1;
  for (const QuonLockEntry *e = table(); e->uBit != 0; ++e, bit <<= 1) {
    if ((listed & bit) != 0) continue;
    const char *name = std::strrchr(e->szPath, '/') + 1;
    // A link in the lock directory is never taken for a lock file: it could
    // point the create (or the lock) anywhere on the system.
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) continue;
    // O_EXCL: whatever holds the name (a link, even a dangling one, or a
    // directory) makes the create fail instead of being followed or reused.
    UniqueFd fd(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    if (!fd) {
      // Another process may have created it since the check.
      if (errno == EEXIST && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode))
        continue;
      return ERR_OPEN_FAILED;
    }
    if (::fchmod(fd.get(), 0444) != 0) QUON_LOG(LOG_ERR, "fchmod failed, %m");
  }
  return 0;
}

}  // namespace quon::locks

extern "C" QUON_API int QLIBCILockCheckDir(void) {
  // This runs on every lock request that opens a file. One read of the
  // directory vouches for the lock files that are there as plain files;
  // only the others are looked at (and created) one by one.
  std::uint32_t listed = 0;
  quon::UniqueFd dir(::open(QUON_LOCK_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    listed = quon::locks::listed_plain_files(dir.get());
  } else {
    // Not readable (no read permission, say): every name is looked at.
    dir.reset(::open(QUON_LOCK_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
  }
  if (int e = quon::locks::ensure_lock_files(dir.get(), listed)) QUON_FAIL_WITH(e, -1);
  return 0;
}
