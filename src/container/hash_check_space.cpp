#include <quoncore/container.h>

#include "container/detail/szhash.hpp"

extern "C" QUON_API SzHash *QLIBCICheckSpace(SzHash *pHash, int cbNeed) {
  using namespace quon::szhash;
  int64_t slots = pHash->nSlot, pool = pHash->nPoolSize;
  int freeSlots = pHash->nSlot - pHash->nPair;
  if (slots_due(pHash->nSlot, pHash->nPair)) slots = grown_slots(pHash->nSlot);
  // Grown on an exact fit too, so one pool byte always stays free.
  if (pHash->nPoolFree <= cbNeed) {
    int64_t avg = pHash->nPair == 0 ? cbNeed : average(pHash->nPoolSize, pHash->nPair);
    pool = avg * freeSlots + pHash->nPoolSize + cbNeed;
  }
  if (slots == pHash->nSlot && pool == pHash->nPoolSize) return pHash;
  if (slots < 0 || block_size(slots, pool) < 0) {
    QLIBCErrSetEx(ERR_OUT_OF_MEMORY, kAllocatorUnit, __LINE__);
    return nullptr;
  }
  return QLIBCQLIBIReSizeHash(pHash, static_cast<int>(slots), static_cast<int>(pool));
}
