#include <quoncore/file.h>

#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "file/detail/ext_stat.hpp"

QUON_UNIT("file_stat");

extern "C" QUON_API int QLIBCFileFStat(int fd, unsigned int flags, QuonExtStat *pSt) {
  QUON_CHECK_ARG(0 <= fd, -1);
  QUON_CHECK_ARG(NULL != pSt, -1);
  // A descriptor has no name to look up in another case.
  if ((flags & QUONST_IS_CASELESS) != 0) {
    QUON_SET_ERR(ERR_NOT_PERMITTED);
    return -1;
  }
  if (int e = quon::xstat::stat_operation(quon::xstat::Call::kFd, nullptr, fd, flags, pSt))
    QUON_FAIL_WITH(e, -1);
  return 0;
}
