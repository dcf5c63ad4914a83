#include <quoncore/container.h>

#include <cstdint>
#include <cstring>

#include "internal/error.hpp"
#include "container/detail/szhash.hpp"

QUON_UNIT("hash_deserialize");

namespace {

// Readers use the low 32 bits of each stored distance.
uint32_t distance(const char *stored) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(stored));
}

// Whether every key lies where a look-up finds it: on the probe path from
// its home slot with no empty slot before it, and no equal key earlier on
// that path. A misplaced or repeated key would be invisible to look-ups and
// come back as a duplicate on the next insertion.
bool keys_reachable(const SzHash *h) {
  const char *base = reinterpret_cast<const char *>(h);
  auto text = [&](const char *stored) { return base + distance(stored); };
  for (int i = 0; i < h->nSlot; ++i) {
    if (distance(h->pair[i].pszKey) == 0) continue;
    const char *key = text(h->pair[i].pszKey);
    for (int j = QLIBCRadixHashCode(key, h->nSlot); j != i; j = (j + 1) % h->nSlot) {
      const SzHashPair &p = h->pair[j];
      if (distance(p.pszKey) == 0 && distance(p.pszValue) == 0) return false;  // empty: search ends
      if (distance(p.pszKey) != 0 && std::strcmp(text(p.pszKey), key) == 0) return false;
    }
  }
  return true;
}

// Whether the image describes a table of the size its header gives: every
// distance lands in the pool, every text ends inside it, counts agree.
// Images often come from files, so nothing is trusted before this holds.
bool well_formed(const SzHash *h) {
  using namespace quon::szhash;
  int64_t size = block_size(h->nSlot, h->nPoolSize);
  if (size < 0 || h->nPoolFree < 0 || h->nPoolFree > h->nPoolSize || h->nPair < 0) return false;
  // A table takes a new key only into a slot that is free or deleted, and
  // grows only from the smallest size growth works from: an image without
  // either would refuse every new key.
  if (h->nSlot < kMinSlots || h->nPair >= h->nSlot) return false;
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
  if (occupied != h->nPair || (texts && reinterpret_cast<const char *>(h)[size - 1] != '\0'))
    return false;
  return keys_reachable(h);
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
