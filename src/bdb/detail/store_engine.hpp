// What the store units share: the engine handle behind a BdbHandle, the
// hidden-key rule and the engine errno-to-code tables.
#pragma once

#include <quoncore/store.h>

#include <cerrno>
#include <cstddef>

#include "bdb/detail/db185.h"

namespace quon::store {

// The engine has no journal, and with its default cache of a few pages it
// writes changed pages back in the middle of a run of writes: a writer killed
// then leaves a btree whose pages disagree, which the engine may later crash
// on. With a cache larger than the stores it holds, nothing reaches the file
// before the write-back at close, so a killed writer leaves the store as the
// last close left it. Pages are allocated as they are touched: a small store
// costs no more memory than before. Not kept in the file.
inline constexpr unsigned kCacheBytes = 16u << 20;

inline DB *engine(const BdbHandle *h) noexcept { return reinterpret_cast<DB *>(h->db); }

// Keys beginning with '#' are the store's own bookkeeping.
inline bool is_hidden(const void *key, size_t cbKey) noexcept {
  return cbKey > 0 && *static_cast<const unsigned char *>(key) == '#';
}

// Code for a failed engine call: EIO and EINTR always have their own,
// ENOSPC where the operation can run out of space, `other` for the rest.
inline int code_for_errno(int e, int other, bool mapsNoSpace) noexcept {
  if (e == EIO) return ERR_IO;
  if (e == EINTR) return ERR_INTERRUPTED;
  if (mapsNoSpace && e == ENOSPC) return ERR_NO_SPACE;
  return other;
}

}  // namespace quon::store
