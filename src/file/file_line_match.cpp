/*
 * Matches a single line against a pattern, with comment lines counted as no match.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "file/detail/line_match.hpp"

QUON_UNIT("file_line_match");

extern "C" QUON_API int QLIBCILineMatch(const char *szLine, const char *szPattern, int flags) {
  QUON_REQUIRE(szPattern != nullptr && flags >= 0 && szLine != nullptr, 0);
  // This comes before the pattern is prepared, so a pattern that prepare would reject sets no code
  // on a comment line.
  if (quon::kv::is_comment(szLine)) return 0;
  quon::LineMatcher matcher;
  if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, 0);
  int r = matcher.match(szLine);
  if (r < 0) QUON_FAIL_WITH(matcher.failure(), 0);
  return r;
}
