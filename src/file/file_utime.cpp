/*
 * Sets a file's access and modification times, then its creation time, as flags select, stopping
 * at the first failure.
 */
#include <quoncore/file.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

#include "internal/error.hpp"
#include "file/detail/ext_stat.hpp"

QUON_UNIT("file_utime");

extern "C" QUON_API int QLIBCFileUTime(const char *szFilePath, unsigned int flags,
                                       const struct timespec *pTime) {
  QUON_CHECK_ARG(((void *)0) != szFilePath, -1);
  // utimensat takes a null pTime as the current time, but the creation time is read from pTime[2],
  // so that flag needs an array of three.
  if ((flags & QUON_UTIME_CRTIME) != 0) QUON_CHECK_ARG(((void *)0) != pTime, -1);

  const char *failed = nullptr;
  if ((flags & QUON_UTIME_ATIME_MTIME) != 0 &&
      ::utimensat(AT_FDCWD, szFilePath, pTime,
                  (flags & QUON_UTIME_NOFOLLOW) != 0 ? AT_SYMLINK_NOFOLLOW : 0) != 0)
    failed = "__NR_utimensat";
  else if ((flags & QUON_UTIME_CRTIME) != 0 &&
           quon::xstat::set_create_time(szFilePath, &pTime[2]) != 0)
    failed = "quon_utime";
  if (failed == nullptr) return 0;

  // Saved before the calls below can change errno; %m prints it.
  const int err = errno;
  // A kernel without creation times cannot be asked: not permitted.
  QUON_SET_ERR(err == EPERM || err == EACCES || err == ENOSYS ? ERR_NOT_PERMITTED : ERR_UNKNOWN);
  if ((flags & QUON_UTIME_LOG) != 0) {
    errno = err;
    QUON_LOG(LOG_ERR, "failed to %s [%s], err: %m", failed, szFilePath);
  }
  return -1;
}
