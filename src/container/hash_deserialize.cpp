#include <quoncore/container.h>

#include <cstdint>

#include "internal/error.hpp"
#include "internal/szhash.hpp"

QUON_UNIT("hash_deserialize");

namespace {

// Readers use the low 32 bits of each stored distance.
uint32_t distance(const char *stored) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored));
}

// Whether the image describes a table of the size its header gives: every
// distance lands in the pool, every text ends inside it, counts agree.
// Images often come from files, so nothing is trusted before this holds.
bool well_formed(const SzHash *h) {
  using namespace quon::szhash;
  int64_t size = block_size(h->nSlot, h->nPoolSize);
  if (size < 0 || h->nPoolFree < 0 || h->nPoolFree > h->nPoolSize || h->nPair < 0) return false;
  int64_t poolStart = kHeader + kSlotBytes * h->nSlot;
  if (distance(h->pPoolNext) != size - h->nPoolFree) return false;
  auto inPool = [&](uint32_t d) { return d >= poolStart && d < size; };
  int occupied = 0;
  bool texts = false;
  for (int i = 0; i < h->nSlot; ++i) {
    uint32_t k = distance(h->pair[i].pszKey), v = distance(h->pair[i].pszValue);
    if ((k != 0 && (!inPool(k) || v == 0)) || (v != 0 && !inPool(v))) return false;
    occupied += k != 0;
    texts = texts || v != 0;
  }
  // The pool's last byte is never handed out, so every text ends before it.
  return occupied == h->nPair && (!texts || reinterpret_cast<const char *>(h)[size - 1] == '\0');
}

char *pointer_at(SzHash *base, const char *stored) {
  uint32_t d = distance(stored);
  return d == 0 ? nullptr : reinterpret_cast<char *>(base) + d;
}

}  // namespace

extern "C" QUON_API int QLIBCSzHashDeserialize(SzHash *pHash) {
  if (pHash == nullptr) {
    QUON_LOG(LOG_ERR, "invalid parameter");
    return -1;
  }
  if (!well_formed(pHash)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return -1;
  }
  pHash->pPoolNext = pointer_at(pHash, pHash->pPoolNext);
  for (int i = 0; i < pHash->nSlot; ++i) {
    pHash->pair[i].pszKey = pointer_at(pHash, pHash->pair[i].pszKey);
    pHash->pair[i].pszValue = pointer_at(pHash, pHash->pair[i].pszValue);
  }
  return 0;
}
