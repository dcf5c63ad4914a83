/*
 * Closes gaps by sliding the filled slots down in order, while the texts stay where they are.
 */
#include <quoncore/container.h>

#include "container/detail/szlist.hpp"

extern "C" QUON_API void QLIBCSzListClean(SzList *pList) {
  if (pList == nullptr) return;
  int kept = 0;
  for (int i = 0; i < pList->nItem; ++i)
    if (pList->pszItem[i] != pList->pszEmpty) pList->pszItem[kept++] = pList->pszItem[i];
  // Only slot bytes come back: 5 items with 2 gaps free 2 * kSlot.
  pList->nFree += (pList->nItem - kept) * quon::szlist::kSlot;
  pList->nItem = kept;
}
