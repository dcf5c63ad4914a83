/*
 * Replaces lines equal to a text, or removes them when szNew is null, through replace_equal_lines.
 */
#include <quoncore/file.h>

#include <climits>

#include "file/detail/equal_lines.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_replace_line");

extern "C" QUON_API int QLIBCFileReplaceLine(const char *szPath, const char *szOld,
                                             const char *szNew, uint64_t ullMax) {
  QUON_REQUIRE(szPath != nullptr && szOld != nullptr, -1);
  // One line: a line break would make it two, which no reader returns as given.
  QUON_REQUIRE(szNew == nullptr || !quon::kv::has_line_break(szNew), -1);
  quon::EqualLines r;
  if (int e = quon::replace_equal_lines(szPath, szOld, szNew, ullMax, &r)) QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(r.dirSyncErrno, szPath);
  // With ullMax 0 the result is the number of matches, and finding none is a plain 0 without an
  // error code. With a limit it is the number handled, and none is ERR_KEY_NOT_FOUND.
  const long long n = ullMax == 0 ? r.matched : r.handled;
  if (ullMax > 0 && n == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}
