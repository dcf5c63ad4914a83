/*
 * Removes the lines equal to a text by giving replace_equal_lines a null replacement and the
 * largest possible limit, then returns how many went.
 */
#include <quoncore/file.h>

#include <climits>
#include <cstdint>

#include "file/detail/equal_lines.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_remove_line");

extern "C" QUON_API int QLIBCFileRemoveLine(const char *szPath, const char *szLine) {
  QUON_REQUIRE(szPath != nullptr && szLine != nullptr, -1);
  quon::EqualLines r;
  if (int e = quon::replace_equal_lines(szPath, szLine, nullptr, UINT64_MAX, &r))
    QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(r.dirSyncErrno, szPath);
  // No match is 0 with a code set, distinct from the -1 of a failure.
  if (r.handled == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  return r.handled > INT_MAX ? INT_MAX : static_cast<int>(r.handled);
}
