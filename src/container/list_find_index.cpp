/*
 * Binary search over sorted slots that gives the index of a match or the complement of the
 * insertion point.
 */
#include <quoncore/container.h>

#include "container/detail/szlist.hpp"

extern "C" QUON_API int QLIBCSzListFindIndex(const SzList *pList, int high, int low,
                                             const char *szText, int fCaseless) {
  // An empty list arrives with high at -1; the -1 returned equals ~0, an insertion at the front.
  if (high == -1 || pList == nullptr || szText == nullptr) return -1;
  // Stay inside the slot array whatever bounds the caller passes.
  if (low < 0) low = 0;
  if (high > pList->nItem - 1) high = pList->nItem - 1;
  while (high >= low) {
    int mid = low + (high - low) / 2;
    int r = quon::szlist::compare(fCaseless != 0, szText, pList->pszItem[mid]);
    // A caseless result of -2 ends the search at once, and the caller sees a miss.
    if (fCaseless && r == -2) break;
    if (r == 0) return mid;
    if (r > 0)
      low = mid + 1;
    else
      high = mid - 1;
  }
  // Searching c in b, d ends with low at 1, so the result is -2.
  return ~low;
}
