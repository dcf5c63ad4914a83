/*
 * Counts the live keys and, when ppList is given, pushes each onto that list. Keys pushed before a
 * failure are not taken back.
 */
#include <quoncore/container.h>

extern "C" QUON_API int QLIBCSzHashEnumKey(const SzHash *pHash, SzList **ppList) {
  if (pHash == nullptr) return -1;
  int count = 0;
  for (int i = 0; i < pHash->nSlot && count < pHash->nPair; ++i) {
    const char *key = pHash->pair[i].pszKey;
    if (key == nullptr) continue;
    if (ppList != nullptr && QLIBCSzListPush(ppList, key) < 0) return -1;
    ++count;
  }
  return count;
}
