/*
 * Returns the data pointer stored in a node, or null for a null node.
 */
#include <quoncore/container.h>

extern "C" QUON_API void *QLIBCDListNodeDataGet(const DListNode *pNode) {
  return pNode == nullptr ? nullptr : pNode->pData;
}
