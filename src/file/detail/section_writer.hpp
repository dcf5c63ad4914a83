// Writing a section: its head "[name]", then a line for each pair of a table
// in a caller's pair format. QLIBCFileHash2File writes one to a stream, the
// section edits through their rewrite.
#pragma once

#include <quoncore/container.h>

#include "file/detail/file_rewrite.hpp"

namespace quon {

// Calls fn(key, value) for each pair of the table in slot order, until fn
// returns false; false then.
template <class Fn>
bool each_pair(const SzHash &hash, Fn &&fn) noexcept {
  for (int i = 0; i < hash.nSlot; ++i) {
    const SzHashPair &slot = hash.pair[i];
    if (slot.pszKey == nullptr || slot.pszValue == nullptr) continue;  // empty or deleted
    if (!fn(slot.pszKey, slot.pszValue)) return false;
  }
  return true;
}

// The section through the rewrite: the head, then the pairs of hash (none
// for NULL) in format (NULL for the default). An outcome: ERR_BAD_PARAMETER
// for a format the writers refuse (nothing written then), or the rewrite's
// write code.
int put_section(FileRewrite &out, const char *name, const SzHash *hash, const char *format) noexcept;

}  // namespace quon
