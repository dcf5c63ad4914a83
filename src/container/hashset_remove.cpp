#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("hashset_remove");

extern "C" QUON_API int QLIBCSzHashSetRemove(SzHashSet *pSet, const char *szKey) {
  QUON_REQUIRE(pSet != nullptr && szKey != nullptr, -1);
  int s = QLIBCSzHashSetLookDict(pSet, szKey);
  if (s < 0 || pSet->slot[s].pszKey == nullptr) return 0;
  // fUsed stays 1: the slot is deleted, and probe runs pass through it.
  pSet->slot[s].pszKey = nullptr;
  --pSet->nKey;
  return 0;
}
