/*
 * Returns the list's sort mode, 0 meaning unsorted.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("list_sorted");

extern "C" QUON_API int QLIBCSzListSorted(const SzList *pList) {
  QUON_REQUIRE(pList != nullptr, -1);
  return pList->fMode;
}
