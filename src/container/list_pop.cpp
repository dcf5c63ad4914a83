/*
 * Removes the last item and returns its text; an empty list gives null.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("list_remove");

extern "C" QUON_API const char *QLIBCSzListPop(SzList *pList) {
  QUON_REQUIRE(pList != nullptr, nullptr);
  return QLIBCSzListRemove(pList, pList->nItem - 1);
}
