// Block arithmetic of SzList shared by the list units.
#pragma once

#include <quoncore/container.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/raii.hpp"
#include "internal/within.hpp"

namespace quon::szlist {

inline constexpr int kHeader = static_cast<int>(offsetof(SzList, pszItem));
inline constexpr int kSlot = static_cast<int>(sizeof(char *));
inline constexpr int kMinSize = 512;

inline bool is_sorted_mode(int mode) noexcept {
  return mode == SZLIST_SORT_STRCMP || mode == SZLIST_SORT_CASELESS;
}

inline char *block_end(const SzList *l) noexcept {
  return reinterpret_cast<char *>(const_cast<SzList *>(l)) + l->nSize;
}

// Header of an empty list filling a block of `size` bytes.
inline void init(SzList *l, int size) noexcept {
  l->nSize = size;
  l->nItem = 0;
  l->nFree = size - kHeader;
  l->fMode = 0;
  l->EndofFree = block_end(l);
  l->pszEmpty = block_end(l) - 1;
  *l->pszEmpty = '\0';
}

// Pool bytes a text of `len` bytes takes at the current EndofFree. An empty
// text stored first would sit on the block's last byte and read as an empty
// slot, so it goes one byte lower.
inline int64_t text_cost(const SzList *l, size_t len) noexcept {
  int64_t cost = static_cast<int64_t>(len) + 1;
  if (len == 0 && l->EndofFree == block_end(l)) ++cost;
  return cost;
}

// Copies the text below EndofFree; the caller accounts `cost` in nFree.
inline char *store_text(SzList *l, const char *text, size_t len, int64_t cost) noexcept {
  l->EndofFree -= cost;
  std::memcpy(l->EndofFree, text, len);
  l->EndofFree[len] = '\0';
  return l->EndofFree;
}

// Growth frees the old block, so a text taken from this very list is copied
// aside first when growth is due. The text to store, or NULL when the copy
// cannot be had.
inline const char *survive_growth(const SzList *l, const char *text, size_t len,
                                  int64_t slotBytes, MallocPtr<char> &keep) noexcept {
  if (!within(l, static_cast<size_t>(l->nSize), text) || l->nFree >= slotBytes + text_cost(l, len)) return text;
  keep.reset(strndup(text, len));
  return keep.get();
}

// Grows *pp by doubling until nFree holds `slotBytes` plus the text's cost,
// storing every new block in *pp at once. Fails (nothing recorded here) when
// no block of at most INT_MAX bytes can hold it or an allocation fails.
bool grow_for(SzList **pp, int64_t slotBytes, size_t len, int64_t *cost) noexcept;

// Comparison in a sorted mode: strcmp for mode 1, the caseless comparison
// for mode 16 (-2 when it fails).
int compare(bool caseless, const char *a, const char *b) noexcept;

}  // namespace quon::szlist
