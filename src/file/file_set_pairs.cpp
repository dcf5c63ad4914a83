#include <quoncore/ext.h>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/pair_batch.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_set_pairs");

extern "C" QUON_API int QUONFileSetPairs(const char *szPath, const SzList *pKeys, const SzList *pValues,
                                         unsigned int fFlags) {
  namespace sec = quon::section;
  unsigned flags = 0;
  QUON_REQUIRE(szPath != nullptr && pKeys != nullptr && pValues != nullptr && sec::edit_flags(fFlags, &flags), -1);
  quon::MallocPtr<sec::PairEdit> edits;
  size_t n = 0;
  if (int e = sec::pairs_from_lists("", pKeys, pValues, true, &edits, &n)) QUON_FAIL_WITH(e, -1);
  sec::FileSet done;
  if (int e = sec::edit_pairs_in_file(szPath, edits.get(), n, flags | sec::kEditKeyValue, &done))
    QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  return done.result;
}
