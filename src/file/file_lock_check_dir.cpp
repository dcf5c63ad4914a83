#include <quoncore/file.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/lock_table.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_lock_check_dir");

extern "C" QUON_API int QLIBCILockCheckDir(void) {
  // One walk to the directory, then every name relative to it: this runs on
  // every lock request.
  quon::UniqueFd dir(::open(QUON_LOCK_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  for (const QuonLockEntry *e = quon::locks::table(); e->uBit != 0; ++e) {
    const char *name = std::strrchr(e->szPath, '/') + 1;
    // A link in the lock directory is never taken for a lock file: it could
    // point the create (or the lock) anywhere on the system.
    struct stat st;
    if (::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) continue;
    // O_EXCL: whatever holds the name (a link, even a dangling one, or a
    // directory) makes the create fail instead of being followed or reused.
    quon::UniqueFd fd(
        ::openat(dir.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    if (!fd) {
      // Another process may have created it since the check.
      if (errno == EEXIST && ::fstatat(dir.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode))
        continue;
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (::fchmod(fd.get(), 0444) != 0) QUON_LOG(LOG_ERR, "fchmod failed, %m");
  }
  return 0;
}
