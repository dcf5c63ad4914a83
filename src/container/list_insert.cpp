/*
 * Inserts a text at an index, or at its ordered place in a sorted list, and returns the index
 * used. Slots grow from the front of the block and texts are stored in the pool at its end; both
 * are paid from nFree, and the block grows when that falls short.
 */
#include <quoncore/container.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_insert");

using namespace quon::szlist;

extern "C" QUON_API int QLIBCSzListInsert(SzList **ppList, int idx, const char *szText) {
  QUON_REQUIRE(ppList != nullptr && *ppList != nullptr && szText != nullptr && idx >= 0, -1);
  SzList *list = *ppList;
  size_t len = std::strlen(szText);
  if (is_sorted_mode(list->fMode)) {
    int r = QLIBCSzListFindIndex(list, list->nItem - 1, 0, szText,
                                 list->fMode == SZLIST_SORT_CASELESS);
    // The caller's idx is overridden here; a miss of -3 becomes position 2.
    idx = r >= 0 ? r : ~r;
  }
  // Past the end, the gap slots are paid for too: idx 5 in a list of 3 items costs 3 slots.
  int64_t slotBytes =
      idx < list->nItem ? kSlot : (static_cast<int64_t>(idx) - list->nItem + 1) * kSlot;
  int64_t cost = text_cost(list, len);
  quon::MallocPtr<char> keep;
  if (list->nFree < slotBytes + cost) {
    // Growth may move the block, so a szText that lies inside it has to stay readable.
    szText = survive_growth(list, szText, len, slotBytes, keep);
    if (szText == nullptr) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    if (!grow_for(ppList, slotBytes, len, &cost)) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    list = *ppList;
  }
  char *copy = store_text(list, szText, len, cost);
  if (idx < list->nItem) {
    std::memmove(&list->pszItem[idx + 1], &list->pszItem[idx],
                 static_cast<size_t>(list->nItem - idx) * kSlot);
    ++list->nItem;
  } else {
    // Slots between the old end and idx become gaps.
    for (int i = list->nItem; i < idx; ++i) list->pszItem[i] = list->pszEmpty;
    list->nItem = idx + 1;
  }
  list->pszItem[idx] = copy;
  list->nFree -= static_cast<int>(slotBytes + cost);
  return idx;
}
