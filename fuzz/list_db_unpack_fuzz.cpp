// Packed lists read from a store are outside input: unpacking either refuses
// the record or gives a list whose every item is a text inside its block,
// which the list operations can then grow, sort and search.
#include <quoncore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  SzList *l = QLIBCListDBUnpack(data, static_cast<int>(size));
  if (l == nullptr) return 0;
  const char *begin = reinterpret_cast<const char *>(l), *end = begin + l->nSize;
  for (int i = 0; i < l->nItem; ++i) {
    const char *t = l->pszItem[i];
    if (t < begin || t >= end || t + std::strlen(t) >= end) std::abort();
  }
  QLIBCSzListFind(l, "x");
  QLIBCSzListPush(&l, "added");
  QLIBCSzListClean(l);
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  // Packing the list again gives a record that unpacks.
  void *again = QLIBCListDBPack(l, l->nSize);
  if (again == nullptr) std::abort();
  SzList *back = QLIBCListDBUnpack(again, l->nSize);
  if (back == nullptr || back->nItem != l->nItem) std::abort();
  QLIBCSzListFree(back);
  std::free(again);
  QLIBCSzListFree(l);
  return 0;
}
