#include <quoncore/ext.h>

#include <cstdlib>
#include <new>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/pair_batch.hpp"
#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_edit");

extern "C" QUON_API int QUONFileSectionEdit(const char *szPath, const char *const *apszSections,
                                            const char *const *apszKeys, const char *const *apszValues, int nEdits,
                                            unsigned int fFlags) {
  namespace sec = quon::section;
  namespace kv = quon::kv;
  unsigned flags = 0;
  QUON_REQUIRE(szPath != nullptr && nEdits >= 0 && sec::edit_flags(fFlags, &flags), -1);
  QUON_REQUIRE(nEdits == 0 || (apszSections != nullptr && apszKeys != nullptr && apszValues != nullptr), -1);
  const size_t n = static_cast<size_t>(nEdits);
  quon::MallocPtr<sec::PairEdit> edits(
      static_cast<sec::PairEdit *>(std::calloc(n == 0 ? 1 : n, sizeof(sec::PairEdit))));
  if (!edits) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  // Every edit is checked before the file is read: all land or none.
  for (size_t i = 0; i < n; ++i) {
    const char *s = apszSections[i], *k = apszKeys[i], *v = apszValues[i];
    QUON_REQUIRE(s != nullptr && k != nullptr, -1);
    QUON_REQUIRE(*s == '\0' || kv::line_refusal(s, kv::Text::SectionName) == nullptr, -1);
    QUON_REQUIRE(kv::key_refusal(k, kv::Reader::SectionBody) == nullptr, -1);
    QUON_REQUIRE(v == nullptr || kv::line_refusal(v, kv::Text::Value) == nullptr, -1);
    sec::PairEdit *e = new (&edits.get()[i]) sec::PairEdit{s, k, v != nullptr ? v : ""};
    e->removeKey = v == nullptr;
  }
  sec::FileSet done;
  if (int e = sec::edit_pairs_in_file(szPath, edits.get(), n, flags, &done)) QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  return done.result;
}
