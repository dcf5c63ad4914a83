/*
 * Fills the caller's extended stat record for a path looked up without regard to case, by adding
 * the caseless flag to the caller's flags and passing the request to stat_operation.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "file/detail/ext_stat.hpp"

QUON_UNIT("file_stat");

extern "C" QUON_API int QLIBCFileCaselessStat(const char *szFilePath, unsigned int flags,
                                              QuonExtStat *pSt) {
  QUON_CHECK_ARG(((void *)0) != szFilePath, -1);
  QUON_CHECK_ARG(NULL != pSt, -1);
  if (int e = quon::xstat::stat_operation(quon::xstat::Call::kPath, szFilePath, -1,
                                          flags | QUONST_IS_CASELESS, pSt))
    QUON_FAIL_WITH(e, -1);
  return 0;
}
