/*
 * Visits the data from head to tail and returns the first nonzero callback result.
 */
#include <quoncore/container.h>

extern "C" QUON_API int QLIBCDListForEach(DList *pList, DListVisitFn pfnVisit, void *pArg) {
  if (pList == nullptr || pfnVisit == nullptr) return 0;
  // The link is read after the callback, which therefore must not free the current node.
  for (DListNode *node = pList->pHead; node != nullptr; node = node->pNext)
    if (int r = pfnVisit(node->pData, pArg); r != 0) return r;
  return 0;
}
