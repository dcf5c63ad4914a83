/*
 * Hands out the record's own code array, not a copy; an empty record gives null.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("mresult_get_core_error");

extern "C" QUON_API int32_t *QLIBCMResultCoreErrorsGet(MResult *pMResult) {
  QUON_CHECK_ARG(((void *)0) != pMResult, nullptr);
  return pMResult->nItems == 0 ? nullptr : pMResult->aCoreErr;
}
