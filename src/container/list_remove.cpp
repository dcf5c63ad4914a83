/*
 * Removes one item by closing its slot and returns its text, which still lies in the pool.
 */
#include <quoncore/container.h>

#include <cstring>

#include "internal/error.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_remove");

extern "C" QUON_API const char *QLIBCSzListRemove(SzList *pList, int idx) {
  QUON_REQUIRE(pList != nullptr && pList->nItem > 0 && idx >= 0 && idx < pList->nItem, nullptr);
  char *text = pList->pszItem[idx];
  // Only the slot is refunded; the text's bytes stay spent.
  pList->nFree += quon::szlist::kSlot;
  // Lowered first, so that nItem - idx counts just the slots above idx.
  --pList->nItem;
  std::memmove(&pList->pszItem[idx], &pList->pszItem[idx + 1],
               static_cast<size_t>(pList->nItem - idx) * quon::szlist::kSlot);
  return text;
}
