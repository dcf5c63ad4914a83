/*
 * Finds an item by exact bytes, with a binary search in a strcmp-sorted list and a scan in an
 * unsorted one.
 */
#include <quoncore/container.h>

#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("list_find");

extern "C" QUON_API int QLIBCSzListFind(const SzList *pList, const char *szText) {
  // Caseless order does not suit a byte search, so such a list is refused.
  QUON_REQUIRE(pList != nullptr && szText != nullptr && pList->fMode != SZLIST_SORT_CASELESS,
               -1);
  if (pList->fMode == SZLIST_SORT_STRCMP) {
    int r = QLIBCSzListFindIndex(pList, pList->nItem - 1, 0, szText, 0);
    return r < 0 ? -1 : r;
  }
  // A gap is known by its address, pszEmpty, so a stored empty text can still match.
  for (int i = 0; i < pList->nItem; ++i)
    if (pList->pszItem[i] != pList->pszEmpty && std::strcmp(pList->pszItem[i], szText) == 0)
      return i;
  return -1;
}
