/*
 * Writes a key and its value back to back into the pool and points a slot at them. The index must
 * come from a look-up of the same key and name a slot without a live key, since the pair count
 * rises unconditionally.
 */
#include <quoncore/container.h>

#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("hash_insert_pair");

extern "C" QUON_API int QLIBCInsertPair(SzHash *pHash, const char *szKey, const char *szValue,
                                        int idx) {
  size_t keyBytes = std::strlen(szKey) + 1, valueBytes = std::strlen(szValue) + 1;
  // The caller has made room; still never write past the pool or the slots.
  if (idx < 0 || idx >= pHash->nSlot || keyBytes + valueBytes > static_cast<size_t>(pHash->nPoolFree)) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  SzHashPair &slot = pHash->pair[idx];
  slot.pszKey = pHash->pPoolNext;
  std::memcpy(slot.pszKey, szKey, keyBytes);
  slot.pszValue = slot.pszKey + keyBytes;
  std::memcpy(slot.pszValue, szValue, valueBytes);
  ++pHash->nPair;
  pHash->pPoolNext += keyBytes + valueBytes;
  // Key "ab" with value "x" takes 3 + 2 = 5 bytes, terminators included.
  pHash->nPoolFree -= static_cast<int>(keyBytes + valueBytes);
  return 0;
}
