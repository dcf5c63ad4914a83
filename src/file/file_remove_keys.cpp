#include <quoncore/ext.h>

#include <cstdlib>
#include <new>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/pair_batch.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_remove_keys");

extern "C" QUON_API int QUONFileRemoveKeys(const char *szPath, const SzList *pKeys, unsigned int fFlags) {
  namespace sec = quon::section;
  unsigned flags = 0;
  QUON_REQUIRE(szPath != nullptr && pKeys != nullptr && pKeys->nItem >= 0 && sec::edit_flags(fFlags, &flags) &&
                   (flags & ~sec::kEditKeepBom) == 0,
               -1);
  const size_t n = static_cast<size_t>(pKeys->nItem);
  quon::MallocPtr<sec::PairEdit> edits(static_cast<sec::PairEdit *>(std::calloc(n == 0 ? 1 : n, sizeof(sec::PairEdit))));
  if (!edits) QUON_FAIL_WITH(ERR_OUT_OF_MEMORY, -1);
  for (size_t i = 0; i < n; ++i) new (&edits.get()[i]) sec::PairEdit{"", pKeys->pszItem[i], {}, false, true};
  sec::FileSet done;
  // A missing file holds no key: nothing is created.
  if (int e = sec::edit_pairs_in_file(szPath, edits.get(), n, flags | sec::kEditExisting | sec::kEditKeyValue, &done))
    QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  if (done.result == 0) QUON_SET_ERR(ERR_KEY_NOT_FOUND);
  return done.result;
}
