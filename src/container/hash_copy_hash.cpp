/*
 * Re-inserts the live pairs of one table into another, probing anew because a key's slot depends
 * on the slot count. Deleted slots and abandoned pool bytes are left behind. Pairs copied before a
 * failure stay in the destination.
 */
#include <quoncore/container.h>

#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("hash_copy_hash");

extern "C" QUON_API int QLIBCCopyHash(const SzHash *pSrc, SzHash *pDst) {
  for (int i = 0; i < pSrc->nSlot; ++i) {
    const SzHashPair &from = pSrc->pair[i];
    if (from.pszKey == nullptr) continue;
    int s = QLIBCSetLookDict(pDst, from.pszKey);
    if (s < 0) {
      QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    if (pDst->pair[s].pszKey == nullptr) {
      if (QLIBCInsertPair(pDst, from.pszKey, from.pszValue, s) != 0) return -1;
      continue;
    }
    // The key is already there: the source's value wins, as a fresh text.
    size_t bytes = std::strlen(from.pszValue) + 1;
    if (bytes > static_cast<size_t>(pDst->nPoolFree)) {
      QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
      return -1;
    }
    // The replaced text keeps its pool bytes; only the slot's pointer moves on.
    pDst->pair[s].pszValue = static_cast<char *>(std::memcpy(pDst->pPoolNext, from.pszValue, bytes));
    pDst->pPoolNext += bytes;
    pDst->nPoolFree -= static_cast<int>(bytes);
  }
  return 0;
}
