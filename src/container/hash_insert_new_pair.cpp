#include <quoncore/container.h>

#include <cstring>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHash *QLIBCInsertNewPair(SzHash *pHash, const char *szKey,
                                               const char *szValue, int *pIdx) {
  size_t need = std::strlen(szKey) + 1 + std::strlen(szValue) + 1;
  if (need > INT_MAX) {
    QLIBCErrSetEx(ERR_OUT_OF_MEMORY, quon::szhash::kAllocatorUnit, __LINE__);
    return nullptr;
  }
  SzHash *h = QLIBCICheckSpace(pHash, static_cast<int>(need));
  if (h == nullptr) return nullptr;
  if (h != pHash) *pIdx = QLIBCSetLookDict(h, szKey);
  // Room was made above, so this cannot fail; the table stays valid anyway.
  QLIBCInsertPair(h, szKey, szValue, *pIdx);
  return h;
}
