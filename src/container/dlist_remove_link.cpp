/*
 * Unlinks a node and hands its data to the caller through ppData, without running the list's free
 * callback.
 */
#include <quoncore/container.h>

#include "container/detail/dlist.hpp"
#include "internal/error.hpp"

QUON_UNIT("dlist_remove_link");

extern "C" QUON_API int QLIBCDListRemoveLink(DList *pList, DListNode *pNode, void **ppData) {
  QUON_REQUIRE(pList != nullptr && pNode != nullptr && ppData != nullptr, -1);
  *ppData = quon::dlist::unlink(pList, pNode);
  return 0;
}
