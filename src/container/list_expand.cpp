#include <quoncore/container.h>

#include <cstdlib>
#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_expand");

using namespace quon::szlist;

namespace {

// A pool that already is what re-packing would make of it (every text just
// below the one of the slot before, the first on the block's end, no dead
// bytes: a list filled by pushes) moves in one copy. False, touching
// nothing, for any other pool.
bool move_packed_pool(const SzList *from, SzList *to) {
  const char *end = block_end(from), *next = end;
  for (int i = 0; i < from->nItem; ++i) {
    const char *text = from->pszItem[i];
    if (text == from->pszEmpty) continue;
    int64_t cost = static_cast<int64_t>(std::strlen(text)) + 1;
    if (next == end && cost == 1) ++cost;  // an empty text stored first sits one byte lower
    if (text + cost != next) return false;
    next = text;
  }
  if (next != from->EndofFree) return false;
  ptrdiff_t bytes = end - next;
  to->EndofFree = block_end(to) - bytes;
  std::memcpy(to->EndofFree, next, static_cast<size_t>(bytes));
  for (int i = 0; i < from->nItem; ++i) {
    const char *text = from->pszItem[i];
    to->pszItem[i] = text == from->pszEmpty ? to->pszEmpty : to->EndofFree + (text - next);
  }
  to->nFree -= static_cast<int>(kSlot * static_cast<int64_t>(from->nItem) + bytes);
  return true;
}

}  // namespace

extern "C" QUON_API SzList *QLIBCISzListExpand(SzList *pList) {
  QUON_REQUIRE(pList != nullptr, nullptr);
  int size;
  if (quon::mul_overflows(pList->nSize, 2, &size)) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  auto *grown = static_cast<SzList *>(std::malloc(static_cast<size_t>(size)));
  if (grown == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  init(grown, size);
  grown->nItem = pList->nItem;
  grown->fMode = pList->fMode;
  if (!move_packed_pool(pList, grown)) {
    // Re-pack only live texts, in slot order: dead bytes go with the old block.
    for (int i = 0; i < pList->nItem; ++i) {
      const char *text = pList->pszItem[i];
      if (text == pList->pszEmpty) {
        grown->pszItem[i] = grown->pszEmpty;
        grown->nFree -= kSlot;
        continue;
      }
      size_t len = std::strlen(text);
      int64_t cost = text_cost(grown, len);
      grown->pszItem[i] = store_text(grown, text, len, cost);
      grown->nFree -= static_cast<int>(kSlot + cost);
    }
  }
  std::free(pList);
  return grown;
}
