#include <quoncore/container.h>

#include "container/detail/dlist.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("dlist_prepend");

extern "C" QUON_API int QLIBCDListPrepend(DList *pList, void *pData) {
  QUON_REQUIRE(pList != nullptr && pData != nullptr, -1);
  // With a copy function the caller's data is released once copied: callers
  // hand their data over to the list here.
  if (const int o = quon::dlist::insert(pList, pData, true)) QUON_FAIL_WITH(o, -1);
  return 0;
}
