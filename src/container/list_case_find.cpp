/*
 * Finds an item ignoring case, by binary search in a caseless-sorted list and by a scan that skips
 * gaps in an unsorted one.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_case_find");

extern "C" QUON_API int QLIBCSzListCaseFind(const SzList *pList, const char *szText) {
  QUON_REQUIRE(pList != nullptr && szText != nullptr && pList->fMode != SZLIST_SORT_STRCMP, -1);
  if (pList->fMode == SZLIST_SORT_CASELESS) {
    int r = QLIBCSzListFindIndex(pList, pList->nItem - 1, 0, szText, 1);
    // A miss comes back as the complement of an insertion point, such as -3 for 2, and is
    // flattened to -1.
    return r < 0 ? -1 : r;
  }
  for (int i = 0; i < pList->nItem; ++i)
    if (pList->pszItem[i] != pList->pszEmpty &&
        quon::szlist::compare(true, pList->pszItem[i], szText) == 0)
      return i;
  return -1;
}
