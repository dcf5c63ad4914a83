#include <quoncore/container.h>

#include "container/detail/dlist.hpp"
#include "internal/error.hpp"

QUON_UNIT("dlist_prepend");

extern "C" QUON_API int QLIBCDListPrepend(DList *pList, void *pData) {
  QUON_REQUIRE(pList != nullptr && pData != nullptr, -1);
  // With a copy function the caller's data is released once copied: callers
  // hand their data over to the list here.
  return quon::dlist::insert(pList, pData, true, kQuonUnit);
}
