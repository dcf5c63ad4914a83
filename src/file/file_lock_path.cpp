#include <quoncore/ext.h>

#include <cerrno>
#include <sys/file.h>

#include "file/detail/lock_table.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_lock_path");

extern "C" QUON_API int QUONFileLockPath(const char *szPath, int nOp, int nMilliseconds, int *pFd) {
  QUON_REQUIRE(szPath != nullptr && pFd != nullptr && (nOp == QUON_LOCK_SH || nOp == QUON_LOCK_EX), -1);
  quon::UniqueFd fd(quon::locks::open_path_for_lock(szPath));
  if (!fd) QUON_FAIL_KEEPING_ERRNO(ERR_OPEN_FAILED, -1);
  if (int e = quon::locks::flock_within_ms(fd.get(), nOp == QUON_LOCK_EX ? LOCK_EX : LOCK_SH, nMilliseconds)) {
    errno = e;
    QUON_FAIL_KEEPING_ERRNO(ERR_LOCK_FAILED, -1);
  }
  *pFd = fd.release();
  quon::locks::hand_out_by_file_lock(*pFd);
  return 0;
}
