// Zeroing the bytes of a written store that its page layout leaves unused.
//
// The engine builds pages in blocks from malloc and writes them whole, so
// whatever the process freed there earlier (other stores' keys, values,
// configuration text) would reach the file through the gaps: the free space
// between a tree page's entry offsets and its entries, the padding after
// each entry, the meta page after its fields, a free page after its header,
// the end of an overflow chain's last page. Only the private copy a close
// just wrote is scrubbed, after the engine closed it and before it is synced.
//
// What the scrub zeroes is what the engine never reads: each page's role is
// worked out from the meta page, the tree, the overflow chains its entries
// refer to and the free list; a page it cannot place (unreached, reached in
// two roles, a header or entry it cannot parse) keeps every byte. In a file
// in the other byte order the bytes the engine's page swapping reaches count
// as used, past an entry's end too.
#pragma once

#include <cstddef>

namespace quon::store {

// Scrubs a whole file's bytes in place. Returns false when it had no memory
// to work with; the bytes are then unchanged.
bool scrub_btree(unsigned char *bytes, size_t size) noexcept;

// The engine's page size of a file's bytes (0: not a store it understands).
size_t btree_page_size(const unsigned char *bytes, size_t size) noexcept;

// Scrubs the file open at fd in place: one pass reading it in order through
// a buffer of a few hundred KiB, then only the pages that hold bytes to zero
// are read again and written back. Best effort: any failure leaves the file
// valid as it was (each byte written is one no reader looks at), so nothing
// is reported.
void scrub_copy(int fd) noexcept;

}  // namespace quon::store
