/*
 * Pushes the live keys of a set onto the caller's list in slot order.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("hashset_to_list");

extern "C" QUON_API int QLIBCSzHashSetToList(const SzHashSet *pSet, SzList **ppList) {
  QUON_REQUIRE(pSet != nullptr && ppList != nullptr && *ppList != nullptr, -1);
  // Stops once nKey keys were seen, sparing the empty tail.
  for (int i = 0, seen = 0; i < pSet->nSlot && seen < pSet->nKey; ++i) {
    const char *key = pSet->slot[i].pszKey;
    if (key == nullptr) continue;
    // Keys pushed before a failure stay in the list.
    if (QLIBCSzListPush(ppList, key) < 0) return -1;
    ++seen;
  }
  return 0;
}
