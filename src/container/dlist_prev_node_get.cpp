/*
 * Steps back to the preceding node; null in gives null out.
 */
#include <quoncore/container.h>

extern "C" QUON_API DListNode *QLIBCDListPrevNodeGet(const DListNode *pNode) {
  return pNode == nullptr ? nullptr : pNode->pPrev;
}
