/*
 * Returns the head node, or null for a null list.
 */
#include <quoncore/container.h>

extern "C" QUON_API DListNode *QLIBCDListFirstNodeGet(const DList *pList) {
  return pList == nullptr ? nullptr : pList->pHead;
}
