// Writing a section: its head "[name]", then a line for each pair of a table
// in a caller's pair format. QLIBCFileHash2File writes one to a stream, the
// section edits through their rewrite.
#pragma once

#include <quoncore/container.h>

#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"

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

// The writers' rule (kv_syntax.hpp) for every pair of hash (none for NULL)
// in a format already found safe: 0, ERR_BAD_PARAMETER or ERR_OUT_OF_MEMORY.
int check_pairs(const SzHash *hash, const char *format, kv::Reader reader) noexcept;

// A section as the section writers write it: a valid format (NULL for the
// default), a name without a line break, pairs that the section readers
// return as written. 0 or ERR_BAD_PARAMETER (ERR_OUT_OF_MEMORY).
int check_section(const char *name, const SzHash *hash, const char *format) noexcept;

// The section through the rewrite: the head, then the pairs of hash (none
// for NULL) in format (NULL for the default). An outcome: ERR_BAD_PARAMETER
// for what check_section refuses (nothing written then), or the rewrite's
// write code.
int put_section(FileRewrite &out, const char *name, const SzHash *hash, const char *format) noexcept;

}  // namespace quon
