/*
 * Returns an item's text by index, as a pointer into the list's own block.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("list_get");

extern "C" QUON_API const char *QLIBCSzListGet(const SzList *pList, int idx) {
  QUON_REQUIRE(pList != nullptr && idx >= 0 && idx < pList->nItem, nullptr);
  return pList->pszItem[idx];
}
