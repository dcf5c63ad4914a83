#include <quoncore/container.h>

#include "container/detail/dlist.hpp"
#include "internal/error.hpp"

QUON_UNIT("dlist_append");

extern "C" QUON_API int QLIBCDListAppend(DList *pList, void *pData) {
  QUON_REQUIRE(pList != nullptr && pData != nullptr, -1);
  // The caller's data stays the caller's, copied or not.
  return quon::dlist::insert(pList, pData, false, kQuonUnit);
}
