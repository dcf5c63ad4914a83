#include <quoncore/file.h>

#include <sys/file.h>

#include "internal/error.hpp"
#include "file/detail/lock_table.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_lock_time_by_file");

extern "C" QUON_API int QLIBCFileLockTimeByFile(const char *szPath, int bExclusive, int nSeconds,
                                                int *pFd) {
  QUON_REQUIRE(szPath != nullptr && pFd != nullptr, 0);
  quon::UniqueFd fd(quon::locks::open_file_for_lock(szPath));
  if (!fd) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return 0;
  }
  const int op = bExclusive ? LOCK_EX | LOCK_NB : LOCK_SH | LOCK_NB;
  if (!quon::locks::retry_within(nSeconds, [&] { return ::flock(fd.get(), op) == 0; })) {
    QUON_SET_ERR(ERR_LOCK_FAILED);
    return 0;
  }
  *pFd = fd.release();
  quon::locks::hand_out_by_file_lock(*pFd);
  return 1;
}
