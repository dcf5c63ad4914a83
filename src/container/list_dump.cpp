/*
 * Prints the list's address, then each slot with its addresses and text, then the header fields,
 * all to stdout.
 */
#include <quoncore/container.h>

#include <cstdio>

extern "C" QUON_API int QLIBCISzListDump(const SzList *pList) {
  if (pList == nullptr) return -1;
  std::printf("%p start address \n", static_cast<const void *>(pList));
  for (int i = 0; i < pList->nItem; ++i)
    std::printf("%p ,%p pszItem[%i]=%s\n", static_cast<const void *>(pList->pszItem[i]),
                static_cast<const void *>(&pList->pszItem[i]), i, pList->pszItem[i]);
  // The result is printf's count for this last line alone, not for the whole dump.
  return std::printf("nSize =%i \t nItem =%i \t nFree =%i \t fMode =%i \t EndofFree=%p\n",
                     pList->nSize, pList->nItem, pList->nFree, pList->fMode,
                     static_cast<const void *>(pList->EndofFree));
}
