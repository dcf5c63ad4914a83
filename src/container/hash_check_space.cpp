#include <quoncore/container.h>

#include "container/detail/szhash.hpp"

SzHash *quon::szhash::check_space(SzHash *pHash, int64_t cbNeed) noexcept {
  int64_t slots = pHash->nSlot, pool = pHash->nPoolSize;
  int freeSlots = pHash->nSlot - pHash->nPair;
  if (slots_due(pHash->nSlot, pHash->nPair)) slots = grown_slots(pHash->nSlot);
  // Grown on an exact fit too, so one pool byte always stays free.
  if (pHash->nPoolFree <= cbNeed) {
    int64_t avg = pHash->nPair == 0 ? cbNeed : average(pHash->nPoolSize, pHash->nPair);
    pool = avg * freeSlots + pHash->nPoolSize + cbNeed;
  }
  if (slots == pHash->nSlot && pool == pHash->nPoolSize) return pHash;
  // Sizes past 32 bits are refused by the allocator.
  return resize(pHash, slots, pool);
}

extern "C" QUON_API SzHash *QLIBCICheckSpace(SzHash *pHash, int cbNeed) {
  return quon::szhash::check_space(pHash, cbNeed);
}
