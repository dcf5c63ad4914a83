/*
 * Overwrites the code of an existing item; idx must be below nItems, so the record never grows
 * here.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("mresult_set_core_error");

extern "C" QUON_API int QLIBCMResultSetCoreError(MResult *pMResult, uint64_t idx, int32_t nErr) {
  QUON_CHECK_ARG(((void *)0) != pMResult, -1);
  QUON_CHECK_ARG(idx < pMResult->nItems, -1);
  pMResult->aCoreErr[idx] = nErr;
  return 0;
}
