#include <quoncore/container.h>

#include <cstdlib>
#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_expand");

using namespace quon::szlist;

namespace {

// Whether the pool already is what re-packing would make of it: every text
// just below the one of the slot before, the first on the block's end, no
// dead bytes (a list filled by pushes). Such a pool moves in one copy.
bool pool_is_packed(const SzList *l) noexcept {
  const char *end = block_end(l), *next = end;
  for (int i = 0; i < l->nItem; ++i) {
    const char *text = l->pszItem[i];
    if (text == l->pszEmpty) continue;
    int64_t cost = static_cast<int64_t>(std::strlen(text)) + 1;
    if (next == end && cost == 1) ++cost;  // an empty text stored first sits one byte lower
    if (text + cost != next) return false;
    next = text;
  }
  return next == l->EndofFree;
}

}  // namespace

// The block grows with realloc: a large block's pages are moved rather than
// copied and touched afresh, and the slots stay where they are. The pool
// then moves from the old end (now the middle) to the new end; both lie
// apart, as the pool is smaller than the old block.
extern "C" QUON_API SzList *QLIBCISzListExpand(SzList *pList) {
  QUON_REQUIRE(pList != nullptr, nullptr);
  int size;
  if (quon::mul_overflows(pList->nSize, 2, &size)) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  const int oldSize = pList->nSize, nItem = pList->nItem, mode = pList->fMode;
  const bool packed = pool_is_packed(pList);
  // Where the old block's texts were, as offsets: its addresses mean
  // nothing once realloc has moved it.
  const auto oldBase = reinterpret_cast<uintptr_t>(pList);
  const size_t poolStart = reinterpret_cast<uintptr_t>(pList->EndofFree) - oldBase;
  const size_t emptyAt = static_cast<size_t>(oldSize) - 1;
  auto *grown = static_cast<SzList *>(std::realloc(pList, static_cast<size_t>(size)));
  if (grown == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);  // realloc left the old block as it was
    return nullptr;
  }
  char *base = reinterpret_cast<char *>(grown);
  char **slots = grown->pszItem;
  auto offset = [&](const char *oldText) { return reinterpret_cast<uintptr_t>(oldText) - oldBase; };
  init(grown, size);
  grown->nItem = nItem;
  grown->fMode = mode;
  if (packed) {
    const size_t bytes = static_cast<size_t>(oldSize) - poolStart;
    grown->EndofFree = block_end(grown) - bytes;
    std::memcpy(grown->EndofFree, base + poolStart, bytes);
    // Every text moves by the same distance (as numbers: the old addresses
    // point nowhere now).
    const uintptr_t oldEmpty = oldBase + emptyAt;
    const uintptr_t shift = reinterpret_cast<uintptr_t>(base) + static_cast<uintptr_t>(oldSize) - oldBase;
    const auto newEmpty = reinterpret_cast<uintptr_t>(grown->pszEmpty);
    for (int i = 0; i < nItem; ++i) {
      uintptr_t at;
      std::memcpy(&at, &slots[i], sizeof at);
      at = at == oldEmpty ? newEmpty : at + shift;
      std::memcpy(&slots[i], &at, sizeof at);
    }
    grown->nFree -= static_cast<int>(kSlot * static_cast<int64_t>(nItem) + static_cast<int64_t>(bytes));
  } else {
    // Re-pack only live texts, in slot order: dead bytes stay behind in
    // what is now free space.
    for (int i = 0; i < nItem; ++i) {
      const size_t at = offset(slots[i]);
      if (at == emptyAt) {
        slots[i] = grown->pszEmpty;
        grown->nFree -= kSlot;
        continue;
      }
      const char *text = base + at;
      size_t len = std::strlen(text);
      int64_t cost = text_cost(grown, len);
      slots[i] = store_text(grown, text, len, cost);
      grown->nFree -= static_cast<int>(kSlot + cost);
    }
  }
  return grown;
}
