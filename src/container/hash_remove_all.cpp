#include <quoncore/container.h>

extern "C" QUON_API void QLIBCHashRemoveAll(SzHash *pHash) {
  if (pHash == nullptr) return;
  // Occupied slots become deleted ones: probe runs through them stay intact
  // until the next growth rebuilds the slots.
  for (int i = 0; i < pHash->nSlot; ++i) pHash->pair[i].pszKey = nullptr;
  pHash->nPair = 0;
  pHash->nPoolFree = pHash->nPoolSize;
  pHash->pPoolNext = reinterpret_cast<char *>(&pHash->pair[pHash->nSlot]);
}
