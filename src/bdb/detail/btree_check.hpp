// A structural check of a btree store file in the engine's 1.85 page layout,
// made before the engine reads a file this process did not write: the engine
// trusts every page number, offset and length it finds, so a damaged file
// can send it outside its buffers or round a loop of pages for good.
//
// The check reads the bytes it is given once and follows what the engine
// would follow: the meta page, the tree from the root page down (each page
// reached once, children of the right type), every entry's bounds inside its
// page and no two sharing a byte, every overflow chain (length, type, no
// loops), the leaf chain (the leaves in tree order, sibling links agreeing
// both ways) and the free list. A file in the other byte order is checked as
// the engine will see it after swapping each page in place as it reads it.
// It never decides anything about the records themselves: the order of keys
// and the bytes of keys and values are the engine's and the caller's.
#pragma once

#include <cstddef>

namespace quon::store {

enum class BtreeVerdict {
  kSound,      // the engine can read every page it reaches
  kEmpty,      // a file of 0 bytes: the engine starts a new store in it
  kBadFormat,  // damaged, truncated, or not a btree store
};

// The verdict on a whole file's bytes. Cost: one pass over the bytes and a
// few bytes of bookkeeping per page; no allocation beyond that (false, via
// kBadFormat, is never the answer to an allocation failure: see `ok`).
// ok is set false when the bookkeeping could not be allocated; the verdict
// is then meaningless.
BtreeVerdict check_btree(const unsigned char *bytes, size_t size, bool &ok) noexcept;

}  // namespace quon::store
