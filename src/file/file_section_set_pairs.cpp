#include <quoncore/ext.h>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/pair_batch.hpp"
#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_set_pairs");

extern "C" QUON_API int QUONFileSectionSetPairs(const char *szPath, const char *szSection, const SzList *pKeys,
                                                const SzList *pValues, unsigned int fFlags) {
  namespace sec = quon::section;
  unsigned flags = 0;
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && pKeys != nullptr && pValues != nullptr &&
                   sec::edit_flags(fFlags, &flags),
               -1);
  QUON_REQUIRE(quon::kv::line_refusal(szSection, quon::kv::Text::SectionName) == nullptr, -1);
  quon::MallocPtr<sec::PairEdit> edits;
  size_t n = 0;
  if (int e = sec::pairs_from_lists(szSection, pKeys, pValues, false, &edits, &n)) QUON_FAIL_WITH(e, -1);
  sec::FileSet done;
  if (int e = sec::edit_pairs_in_file(szPath, edits.get(), n, flags, &done)) QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  return done.result;
}
