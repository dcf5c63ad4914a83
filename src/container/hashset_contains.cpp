/*
 * Tests membership through the lookup, which may also land on a slot without a key.
 */
#include <quoncore/container.h>

extern "C" QUON_API int QLIBCSzHashSetContains(const SzHashSet *pSet, const char *szKey) {
  if (pSet == nullptr || szKey == nullptr) return 0;
  int s = QLIBCSzHashSetLookDict(pSet, szKey);
  return s >= 0 && pSet->slot[s].pszKey != nullptr ? 1 : 0;
}
