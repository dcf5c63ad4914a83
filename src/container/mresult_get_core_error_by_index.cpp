/*
 * Copies one item's core code to the caller once idx is known to lie below nItems; an empty record
 * therefore rejects every index.
 */
#include <quoncore/container.h>

#include <cstddef>

#include "internal/error.hpp"

QUON_UNIT("mresult_get_core_error_by_index");

extern "C" QUON_API int QLIBCMResultGetCoreErrorByIndex(const MResult *pMResult, uint64_t idx,
                                                        int32_t *pRet) {
  QUON_CHECK_ARG(((void *)0) != pMResult, -1);
  QUON_CHECK_ARG(idx < pMResult->nItems, -1);
  QUON_CHECK_ARG(NULL != pRet, -1);
  *pRet = pMResult->aCoreErr[idx];
  return 0;
}
