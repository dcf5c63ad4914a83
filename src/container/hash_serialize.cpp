/*
 * Turns a table's pointers, in place, into distances from the start of its block, so they no
 * longer depend on its address. Null becomes zero, which no text can have because the header comes
 * first. Look-ups must wait until deserialization restores the pointers.
 */
#include <quoncore/container.h>

#include <cstdint>

#include "internal/error.hpp"

QUON_UNIT("hash_serialize");

namespace {
char *offset_of(const SzHash *base, const char *p) {
  if (p == nullptr) return nullptr;
  return reinterpret_cast<char *>(static_cast<uintptr_t>(p - reinterpret_cast<const char *>(base)));
}
}  // namespace

extern "C" QUON_API int QLIBCSzHashSerialize(SzHash *pHash) {
  if (pHash == nullptr) {
    QUON_LOG(LOG_ERR, "invalid parameter");
    return -1;
  }
  pHash->pPoolNext = offset_of(pHash, pHash->pPoolNext);
  for (int i = 0; i < pHash->nSlot; ++i) {
    pHash->pair[i].pszKey = offset_of(pHash, pHash->pair[i].pszKey);
    pHash->pair[i].pszValue = offset_of(pHash, pHash->pair[i].pszValue);
  }
  return 0;
}
