/*
 * Frees a list and its nodes, handing each node's data to the free callback when one is set.
 */
#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"

QUON_UNIT("dlist_free");

extern "C" QUON_API int QLIBCDListFree(DList *pList) {
  QUON_REQUIRE(pList != nullptr, -1);
  for (DListNode *node = pList->pHead; node != nullptr;) {
    // The link lives in the node, so it is read before the node goes.
    DListNode *next = node->pNext;
    if (pList->pfnFree != nullptr) pList->pfnFree(node->pData);
    QLIBCDListNodeFree(node);
    node = next;
  }
  std::free(pList);
  return 0;
}
