/*
 * Sets one key in a section of a file: the arguments are checked here and set_in_file does the
 * edit.
 */
#include <quoncore/ext.h>

#include "file/detail/file_rewrite.hpp"
#include "file/detail/section_edit.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_section_set");

extern "C" QUON_API int QUONFileSectionSet(const char *szPath, const char *szSection,
                                           const char *szKey, const char *szValue) {
  QUON_REQUIRE(szPath != nullptr && szSection != nullptr && szKey != nullptr && szValue != nullptr,
               -1);
  QUON_REQUIRE(quon::section::writable(szSection, szKey, szValue), -1);
  // A missing file is created whole, like any rewrite.
  quon::section::FileSet done;
  // The null stands where QLIBCFileSetSectionValue passes its admit check, so a missing section or
  // one without pairs is not refused here.
  if (int e = quon::section::set_in_file(szPath, true, szSection, szKey, szValue, nullptr, &done))
    QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(done.dirSyncErrno, szPath);
  return done.result;
}
