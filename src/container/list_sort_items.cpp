#include <quoncore/container.h>

#include <cstdlib>

#include "container/detail/szlist.hpp"

extern "C" QUON_API void QLIBCSzListSortItems(SzList *pList, int mode) {
  if (pList == nullptr) return;
  // A sorted list is only relabelled: its items stay where they are.
  if (pList->fMode == 0) {
    int (*cmp)(const void *, const void *) = nullptr;
    if (mode & SZLIST_SORT_STRCMP)
      cmp = QLIBCSzListStrcmp;
    else if (mode & SZLIST_SORT_CASELESS)
      cmp = QLIBCSzListUTF8StrCasecmp;
    if (cmp != nullptr) {
      QLIBCSzListClean(pList);
      std::qsort(pList->pszItem, static_cast<size_t>(pList->nItem), quon::szlist::kSlot, cmp);
    }
  }
  pList->fMode = mode;
}
