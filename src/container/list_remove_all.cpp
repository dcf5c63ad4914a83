/*
 * Empties a list in place by resetting its counters; block size and sort mode stay.
 */
#include <quoncore/container.h>

#include "container/detail/szlist.hpp"

extern "C" QUON_API void QLIBCSzListRemoveAll(SzList *pList) {
  if (pList == nullptr) return;
  pList->nItem = 0;
  pList->EndofFree = quon::szlist::block_end(pList);
  pList->nFree = pList->nSize - quon::szlist::kHeader;
}
