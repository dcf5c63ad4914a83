/*
 * Replaces the text of an existing item, reusing its bytes when the new text is no longer than the
 * old and otherwise storing it afresh in the pool. A sorted list is then sorted again, so the item
 * can move, and the result is the index at which its text is found.
 */
#include <quoncore/container.h>

#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_set");

using namespace quon::szlist;

extern "C" QUON_API int QLIBCSzListSet(SzList **ppList, int idx, const char *szText) {
  QUON_REQUIRE(ppList != nullptr && szText != nullptr, -1);
  SzList *list = *ppList;
  QUON_REQUIRE(list != nullptr && idx >= 0 && idx < list->nItem, -1);
  size_t len = std::strlen(szText);
  char *current = list->pszItem[idx];
  // An empty slot always takes fresh pool space: writing into the shared
  // last byte would leave the item looking like a gap.
  if (current != list->pszEmpty && len <= std::strlen(current)) {
    // The new text may overlap the old one, hence memmove; len + 1 takes the terminator along.
    std::memmove(current, szText, len + 1);
  } else {
    quon::MallocPtr<char> keep;
    // The slot exists already, so room is needed for the text alone.
    szText = survive_growth(list, szText, len, 0, keep);
    int64_t cost;
    if (szText == nullptr || !grow_for(ppList, 0, len, &cost)) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    list = *ppList;
    // The old text's bytes are not refunded to nFree.
    current = list->pszItem[idx] = store_text(list, szText, len, cost);
    list->nFree -= static_cast<int>(cost);
  }
  if (list->fMode == SZLIST_SORT_STRCMP) {
    std::qsort(list->pszItem, static_cast<size_t>(list->nItem), kSlot, QLIBCSzListStrcmp);
    // Among equal texts, the index may be that of another copy.
    return QLIBCSzListFind(list, current);
  }
  if (list->fMode == SZLIST_SORT_CASELESS) {
    std::qsort(list->pszItem, static_cast<size_t>(list->nItem), kSlot,
               QLIBCSzListUTF8StrCasecmp);
    return QLIBCSzListCaseFind(list, current);
  }
  return idx;
}
