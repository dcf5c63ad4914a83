// What the list-packing units share: the packed form's header fields and
// the record key of a list.
#pragma once

#include <quoncore/container.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/outcome.hpp"
#include "internal/raii.hpp"

namespace quon::listdb {

// Offsets of the packed form: the list's own header, pointers as distances.
inline constexpr size_t kEndofFreeAt = offsetof(SzList, EndofFree);
inline constexpr size_t kEmptyAt = offsetof(SzList, pszEmpty);
inline constexpr size_t kSlotsAt = offsetof(SzList, pszItem);

inline int64_t read_distance(const unsigned char *block, size_t at) noexcept {
  int64_t d;
  std::memcpy(&d, block + at, sizeof d);
  return d;
}

// Adds `delta` to every pointer field of the block (nItem slots), so that
// pointers become distances (delta = -address) or distances pointers again.
inline void shift_pointers(unsigned char *block, int nItem, uint64_t delta) noexcept {
  auto shift = [&](size_t at) {
    uint64_t v;
    std::memcpy(&v, block + at, sizeof v);
    v += delta;
    std::memcpy(block + at, &v, sizeof v);
  };
  shift(kEndofFreeAt);
  shift(kEmptyAt);
  for (int i = 0; i < nItem; ++i) shift(kSlotsAt + sizeof(char *) * static_cast<size_t>(i));
}

// The record key of a list: "#" (with fPrefix) and the key's upper-case
// form, with its NUL. An outcome: 0, an ERR_* code, or kRecorded (the
// upper-casing failed and recorded its own).
int record_key(const char *szKey, int fPrefix, MallocPtr<char> &key, size_t *cbKey) noexcept;

}  // namespace quon::listdb
