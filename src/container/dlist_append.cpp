#include <quoncore/container.h>

#include "container/detail/dlist.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("dlist_append");

extern "C" QUON_API int QLIBCDListAppend(DList *pList, void *pData) {
  QUON_REQUIRE(pList != nullptr && pData != nullptr, -1);
  // The caller's data stays the caller's, copied or not.
  if (const int o = quon::dlist::insert(pList, pData, false)) QUON_FAIL_WITH(o, -1);
  return 0;
}
