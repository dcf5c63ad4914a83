/*
 * Gives the probe two views of a slot, its key and whether it is unused, so that deleted slots
 * stay distinguishable.
 */
#include <quoncore/container.h>

#include "container/detail/probe.hpp"

extern "C" QUON_API int QLIBCSzHashSetLookDict(const SzHashSet *pSet, const char *szKey) {
  if (pSet == nullptr) return -1;
  return quon::probe::place(
      pSet->nSlot, szKey, [&](int i) { return pSet->slot[i].pszKey; },
      [&](int i) { return pSet->slot[i].fUsed == 0; });
}
