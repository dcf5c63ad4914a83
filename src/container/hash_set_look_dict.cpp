/*
 * Finds the slot where a key lives or can be placed. A null value tells a never-used slot from a
 * deleted one.
 */
#include <quoncore/container.h>

#include "container/detail/probe.hpp"

extern "C" QUON_API int QLIBCSetLookDict(const SzHash *pHash, const char *szKey) {
  return quon::probe::place(
      pHash->nSlot, szKey, [&](int i) { return pHash->pair[i].pszKey; },
      [&](int i) { return pHash->pair[i].pszValue == nullptr; });
}
