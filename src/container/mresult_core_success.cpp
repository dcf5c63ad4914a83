/*
 * Returns 1 only when the record has items and all their core codes are zero; an empty record
 * gives 0.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("mresult_core_success");

extern "C" QUON_API int QLIBCMResultCoreSuccess(const MResult *pMResult) {
  QUON_CHECK_ARG(((void *)0) != pMResult, 0);
  if (pMResult->nItems == 0) return 0;
  for (uint64_t i = 0; i < pMResult->nItems; ++i)
    if (pMResult->aCoreErr[i] != 0) return 0;
  return 1;
}
