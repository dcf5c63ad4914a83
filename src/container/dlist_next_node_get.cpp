/*
 * Steps to the following node; null in gives null out.
 */
#include <quoncore/container.h>

extern "C" QUON_API DListNode *QLIBCDListNextNodeGet(const DListNode *pNode) {
  return pNode == nullptr ? nullptr : pNode->pNext;
}
