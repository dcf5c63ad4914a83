// What the store units share: the engine handle behind a BdbHandle, the
// hidden-key rule and the engine errno-to-code tables.
#pragma once

#include <quoncore/store.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>

#include "bdb/detail/db185.h"
#include "internal/replace_file.hpp"

namespace quon::store {

// The engine's cache for a handle. A writer works on a private copy that
// only its close puts in place, so pages the engine writes back early harm
// nothing; with a cache larger than the stores kept, they are written once,
// at close. Pages are allocated as they are touched: a small store costs no
// more memory than its pages. Not kept in the file.
inline constexpr unsigned kCacheBytes = 16u << 20;

inline DB *engine(const BdbHandle *h) noexcept { return reinterpret_cast<DB *>(h->db); }

// What the library keeps beside the caller's handle. The caller holds the
// address of `pub`, the first member.
struct StoreHandle {
  BdbHandle pub;
  // A writing handle: the replacement of the store (the private copy the
  // engine works on, the store's directory and old file), the store's name
  // in its directory, and the store file the copy was made from, which
  // holds the writers' lock. NULL and -1 for a reading handle.
  quon::Replacement *replacement;
  char *storeName;
  int sourceFd;
  // The store file this open made (empty): it is written back even when
  // the session changes nothing, so that it becomes an engine file.
  bool created;
  // A record was written or deleted through this layer; a session without
  // one is compared with the store at close and, if nothing changed, leaves
  // the store as it was.
  bool changed;
  // The replacement lives here, constructed in place.
  alignas(quon::Replacement) unsigned char replacementSpace[sizeof(quon::Replacement)];
};
static_assert(offsetof(StoreHandle, pub) == 0, "callers hold the address of pub");

inline StoreHandle *store_of(BdbHandle *h) noexcept { return reinterpret_cast<StoreHandle *>(h); }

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
