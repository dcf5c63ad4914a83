/*
 * Prepares a batch section edit: turns the public option bits into the edit's own flags, and two
 * parallel string lists into an array of set edits, refusing the whole batch if one pair would not
 * read back.
 */
#include "file/detail/pair_batch.hpp"

#include <quoncore/ext.h>

#include <cstdlib>
#include <new>

#include "internal/kv_syntax.hpp"

namespace quon::section {

bool edit_flags(unsigned extFlags, unsigned *flags) noexcept {
  if ((extFlags & ~(QUON_EDIT_EXISTING | QUON_EDIT_KEEP_BOM | QUON_EDIT_QUOTED)) != 0) return false;
  *flags = ((extFlags & QUON_EDIT_EXISTING) != 0 ? kEditExisting : 0) |
           ((extFlags & QUON_EDIT_KEEP_BOM) != 0 ? kEditKeepBom : 0) |
           ((extFlags & QUON_EDIT_QUOTED) != 0 ? kEditQuoted : 0);
  return true;
}

int pairs_from_lists(Section section, const SzList *keys, const SzList *values, bool keyValue,
                     MallocPtr<PairEdit> *out, size_t *count) noexcept {
  if (keys->nItem != values->nItem || keys->nItem < 0) return ERR_BAD_PARAMETER;
  const size_t n = static_cast<size_t>(keys->nItem);
  // calloc of zero elements may return NULL, which would pass for lack of memory, so empty lists
  // still ask for one element and give a count of 0.
  MallocPtr<PairEdit> edits(static_cast<PairEdit *>(std::calloc(n == 0 ? 1 : n, sizeof(PairEdit))));
  if (!edits) return ERR_OUT_OF_MEMORY;
  const auto reader = keyValue ? kv::Reader::KeyValue : kv::Reader::SectionBody;
  for (size_t i = 0; i < n; ++i) {
    const char *k = keys->pszItem[i], *v = values->pszItem[i];
    if (kv::key_refusal(k, reader) != nullptr || kv::line_refusal(v, kv::Text::Value) != nullptr)
      return ERR_BAD_PARAMETER;
    new (&edits.get()[i]) PairEdit{section, k, v};
  }
  *out = std::move(edits);
  *count = n;
  return 0;
}

}  // namespace quon::section
