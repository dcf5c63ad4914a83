#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "container/detail/mresult.hpp"

QUON_UNIT("mresult_init");

extern "C" QUON_API MResult *QLIBCMResultInit(MResult *pMResult, uint64_t nItems, int32_t nInit) {
  QUON_CHECK_ARG(((void *)0) != pMResult, nullptr);
  // 4 x n + 24 must not wrap: a wrapped need would pass the size check and
  // the items would be written past the block.
  uint64_t need;
  if (!quon::mresult::need_of(nItems, &need)) {
    std::free(pMResult);
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  if (pMResult->cbAlloc < need) {
    pMResult = QLIBCMResultExpand(pMResult, need);
    if (pMResult == nullptr) return nullptr;
  }
  pMResult->fPluginErr = 0;
  pMResult->nItems = nItems;
  for (uint64_t i = 0; i < nItems; ++i) pMResult->aCoreErr[i] = nInit;
  return pMResult;
}
