#include <quoncore/container.h>

#include <cstring>

#include "container/detail/szhash.hpp"

extern "C" QUON_API void QLIBCSzHashSetRemoveAll(SzHashSet *pSet) {
  if (pSet == nullptr) return;
  // A full reset: no deleted slots and no dead texts remain.
  int nSlot = pSet->nSlot, cbPool = pSet->nPoolSize;
  std::memset(pSet, 0, static_cast<size_t>(quon::szhash::block_size(nSlot, cbPool)));
  pSet->nPoolSize = pSet->nPoolFree = cbPool;
  pSet->nSlot = nSlot;
  pSet->pPoolNext = reinterpret_cast<char *>(&pSet->slot[nSlot]);
}
