// The batch section edits' shared steps: pairs from two lists, each checked
// against the writers' rule, and the rewrite with the flags of ext.h.
#pragma once

#include <quoncore/container.h>

#include <cstddef>

#include "file/detail/section_edit.hpp"
#include "internal/raii.hpp"

namespace quon::section {

// The ext.h flags as the edit's own; false for an unknown bit.
bool edit_flags(unsigned extFlags, unsigned *flags) noexcept;

// Edits of the list pairs keys[i]=values[i] in one section (key/value files
// when keyValue), every pair checked: ERR_BAD_PARAMETER (lists of
// different lengths, a pair the readers would not return) or
// ERR_OUT_OF_MEMORY. *out holds count entries.
int pairs_from_lists(Section section, const SzList *keys, const SzList *values, bool keyValue,
                     MallocPtr<PairEdit> *out, size_t *count) noexcept;

}  // namespace quon::section
