#include <quoncore/container.h>

#include <cstring>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHash *QLIBCQLIBIUpdateValue(SzHash *pHash, const char *szKey,
                                                  const char *szValue, int *pIdx) {
  char *old = pHash->pair[*pIdx].pszValue;
  size_t len = std::strlen(szValue);
  if (len <= std::strlen(old)) {
    std::memmove(old, szValue, len + 1);
    return pHash;
  }
  if (len + 1 > INT_MAX) {
    QLIBCErrSetEx(ERR_OUT_OF_MEMORY, quon::szhash::kAllocatorUnit, __LINE__);
    return nullptr;
  }
  SzHash *h = QLIBCICheckSpace(pHash, static_cast<int>(len + 1));
  if (h == nullptr) return nullptr;
  if (h != pHash) *pIdx = QLIBCGetLookDict(h, szKey);
  h->pair[*pIdx].pszValue = static_cast<char *>(std::memcpy(h->pPoolNext, szValue, len + 1));
  h->pPoolNext += len + 1;
  h->nPoolFree -= static_cast<int>(len + 1);
  return h;
}
