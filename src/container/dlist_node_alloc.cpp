/*
 * Allocates a zeroed node, so its links and data start null; failure records an error and returns
 * null.
 */
#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"

QUON_UNIT("dlist_node_alloc");

extern "C" QUON_API DListNode *QLIBCDListNodeAlloc(void) {
  auto *node = static_cast<DListNode *>(std::calloc(1, sizeof(DListNode)));
  if (node == nullptr) QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
  return node;
}
