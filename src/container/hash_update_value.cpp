/*
 * Replaces the value of a present key, over the old text when the new one is no longer, otherwise
 * in fresh pool bytes, which may move the table.
 */
#include <quoncore/container.h>

#include <cstring>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHash *QLIBCQLIBIUpdateValue(SzHash *pHash, const char *szKey,
                                                  const char *szValue, int *pIdx) {
  char *old = pHash->pair[*pIdx].pszValue;
  size_t len = std::strlen(szValue);
  // Room is judged by the current text: once "abcdef" has shrunk to "ab", storing "abcd" takes 5
  // fresh bytes.
  if (len <= std::strlen(old)) {
    std::memmove(old, szValue, len + 1);
    return pHash;
  }
  // A value past 32 bits asks for a pool the allocator refuses.
  SzHash *h = quon::szhash::check_space(pHash, static_cast<int64_t>(len) + 1);
  if (h == nullptr) return nullptr;
  // Growth may have placed the key in another slot, so the old index is void.
  if (h != pHash) *pIdx = QLIBCGetLookDict(h, szKey);
  h->pair[*pIdx].pszValue = static_cast<char *>(std::memcpy(h->pPoolNext, szValue, len + 1));
  h->pPoolNext += len + 1;
  h->nPoolFree -= static_cast<int>(len + 1);
  return h;
}
