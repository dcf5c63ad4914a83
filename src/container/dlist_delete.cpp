/*
 * Takes a node out of a list and passes its data to the list's free callback, if one is set.
 */
#include <quoncore/container.h>

#include "container/detail/dlist.hpp"
#include "internal/error.hpp"

QUON_UNIT("dlist_delete");

extern "C" QUON_API int QLIBCDListDelete(DList *pList, DListNode *pNode) {
  QUON_REQUIRE(pList != nullptr && pNode != nullptr, -1);
  void *data = quon::dlist::unlink(pList, pNode);
  if (pList->pfnFree != nullptr) pList->pfnFree(data);
  return 0;
}
