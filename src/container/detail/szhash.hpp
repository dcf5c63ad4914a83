// Block arithmetic shared by the hash-table and set units.
#pragma once

#include <quoncore/container.h>
#include <quoncore/error.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/raii.hpp"
#include "internal/within.hpp"

namespace quon::szhash {

inline constexpr int64_t kHeader = 24;
inline constexpr int64_t kSlotBytes = 16;
inline constexpr int kInitialSlots = 31;
inline constexpr int kMinPool = 512;
// The fewest slots a table may have: with fewer, growth (4n-5) does not
// grow and a table can fill up.
inline constexpr int kMinSlots = 5;

// Bytes of a block of nSlot slots and cbPool pool bytes, or -1 when that
// does not fit a 32-bit signed size.
inline int64_t block_size(int64_t nSlot, int64_t cbPool) noexcept {
  if (nSlot < 0 || cbPool < 0 || nSlot > INT_MAX || cbPool > INT_MAX) return -1;
  int64_t size = kHeader + kSlotBytes * nSlot + cbPool;
  return size > INT_MAX ? -1 : size;
}

// The slot count after growth: 31, 119, 471, ...; -1 past 32 bits.
inline int64_t grown_slots(int64_t nSlot) noexcept {
  int64_t n = 4 * nSlot - 5;
  return n > INT_MAX ? -1 : n;
}

// Whether fewer than a quarter of the slots are free.
inline bool slots_due(int nSlot, int nUsed) noexcept {
  return static_cast<float>(nSlot - nUsed) / static_cast<float>(nSlot) < 0.25f;
}

// Bytes used per entry, in single precision and truncated, as growth sizes
// the pool from it.
inline int64_t average(int64_t bytes, int entries) noexcept {
  return static_cast<int64_t>(static_cast<float>(bytes) / static_cast<float>(entries));
}

// A text about to be stored into a block that may be freed by growth is
// copied aside first when it lives in that block. NULL when the copy fails.
inline const char *detach(const void *base, int64_t size, const char *text,
                          MallocPtr<char> &keep) noexcept {
  if (!within(base, static_cast<size_t>(size), text)) return text;
  keep.reset(strdup(text));
  return keep.get();
}

// A zero-filled block of nSlot slots and cbPool pool bytes with its header
// set: the table and the set share this layout. NULL (nothing recorded)
// when the size does not fit or cannot be had.
template <class Table>
Table *allocate(int64_t nSlot, int64_t cbPool) noexcept {
  int64_t size = block_size(nSlot, cbPool);
  auto *t = size < 0 ? nullptr : static_cast<Table *>(std::calloc(1, static_cast<size_t>(size)));
  if (t == nullptr) return nullptr;
  t->nPoolSize = t->nPoolFree = static_cast<int>(cbPool);
  t->nSlot = static_cast<int>(nSlot);
  t->pPoolNext = reinterpret_cast<char *>(t) + kHeader + kSlotBytes * nSlot;
  return t;
}

// Growth computes its sizes in 64 bits. A size that does not fit, like
// memory that cannot be had, is the allocator's failure: these record
// ERR_OUT_OF_MEMORY in the allocator units and return NULL.
SzHash *hash_block(int64_t nSlot, int64_t cbPool) noexcept;    // hash_allocator.cpp
SzHashSet *set_block(int64_t nSlot, int64_t cbPool) noexcept;  // hashset_allocator.cpp

// QLIBCICheckSpace and QLIBCQLIBIReSizeHash for a need and sizes in 64 bits.
SzHash *check_space(SzHash *pHash, int64_t cbNeed) noexcept;   // hash_check_space.cpp
SzHash *resize(SzHash *pHash, int64_t nSlot, int64_t cbPool) noexcept;  // hash_resize.cpp

}  // namespace quon::szhash
