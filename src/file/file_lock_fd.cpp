#include <quoncore/ext.h>

#include <cerrno>
#include <sys/file.h>

#include "file/detail/lock_table.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_lock_fd");

extern "C" QUON_API int QUONFileLockFd(int fd, int nOp, int nMilliseconds) {
  QUON_REQUIRE(fd >= 0 && (nOp == QUON_LOCK_SH || nOp == QUON_LOCK_EX || nOp == QUON_LOCK_UN), -1);
  const int op = nOp == QUON_LOCK_EX ? LOCK_EX : nOp == QUON_LOCK_SH ? LOCK_SH : LOCK_UN;
  if (int e = quon::locks::flock_within_ms(fd, op, nMilliseconds)) {
    errno = e;
    QUON_FAIL_KEEPING_ERRNO(ERR_LOCK_FAILED, -1);
  }
  return 0;
}
