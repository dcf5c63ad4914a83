#include <quoncore/ext.h>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/pair_batch.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_delete");

extern "C" QUON_API int QUONFileSectionDelete(const char *szPath, const char *szSection, unsigned int fFlags) {
  namespace sec = quon::section;
  unsigned flags = 0;
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && sec::edit_flags(fFlags, &flags), -1);
  sec::PairEdit edit{szSection, {}, {}, true};
  sec::FileSet done;
  // Nothing to delete in a missing file.
  if (int e = sec::edit_pairs_in_file(szPath, &edit, 1, flags | sec::kEditExisting, &done)) QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  return done.result;
}
