/*
 * Gives a file's creation time or, when the fetched one fails valid_seconds, the earliest time in
 * its ordinary stat data.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/ext_stat.hpp"

QUON_UNIT("file_stat");

extern "C" QUON_API int QLIBCFileCreateTimeGet(const char *szFilePath, const QuonExtStat *pSt,
                                               int bCaseless, struct timespec *pTimeSpec) {
  QUON_CHECK_ARG(((void *)0) != szFilePath, -1);
  QUON_CHECK_ARG(NULL != pTimeSpec, -1);
  unsigned req = QUONST_CRTIME;
  // The plain stat fields serve only the fallback, so they are requested only when the caller has
  // not supplied them in pSt.
  if (pSt == nullptr) req |= QUONST_STAT;
  // Exactly 1 asks for the caseless lookup; another nonzero value does not.
  if (bCaseless == 1) req |= QUONST_IS_CASELESS;
  QuonExtStat kernel{};
  if (quon::xstat::call(quon::xstat::Call::kPath, szFilePath, -1, req, &kernel) != 0) {
    QUON_SET_ERR(ERR_READ_FAILED);
    return -1;
  }
  if (quon::xstat::valid_seconds(kernel.tsCrTime.tv_sec)) {
    *pTimeSpec = kernel.tsCrTime;
    return 0;
  }
  *pTimeSpec = quon::xstat::earliest_time(pSt != nullptr ? pSt->stStat : kernel.stStat);
  return 0;
}
