#include <quoncore/file.h>

#include <cerrno>
#include <cstring>

#include "internal/error.hpp"
#include "file/detail/file_rewrite.hpp"
#include "file/detail/line_match.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_add_line");

extern "C" QUON_API int QLIBCFileAddLine(const char *szPath, const char *szPattern,
                                         const char *szText, int flags) {
  QUON_REQUIRE(szPath != nullptr && szText != nullptr && flags >= 0, -1);
  const bool after = (flags & LINE_ADD_AFTER) != 0;
  quon::FileRewrite rw(szPath);
  // Read-write, as an in-place edit would need: a file the caller may not
  // change is refused.
  quon::UniqueFile src(std::fopen(szPath, "r+e"));
  if (!src) {
    if (errno != ENOENT) {
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    // A missing file becomes the text alone, whatever the pattern says.
    if (int e = rw.create_new()) QUON_FAIL_WITH(e, -1);
    rw.put_line(szText);
    if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
    return 1;
  }
  if (int e = rw.adopt(src.get())) QUON_FAIL_WITH(e, -1);

  // The text goes before line number `at` (1-based); past the last line
  // means at the end.
  long long at = 1;
  if (szPattern == nullptr) {
    if (after) at = -1;  // the end
  } else {
    quon::LineMatcher matcher;
    if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, -1);
    long long found = 0;
    if (int e = quon::find_matching_line(src.get(), matcher, (flags & LINE_MATCH_ALL) != 0,
                                         ERR_READ_FAILED, &found))
      QUON_FAIL_WITH(e, -1);
    if (found == 0) {
      QUON_SET_ERR(ERR_KEY_NOT_FOUND);
      return 0;
    }
    at = after ? found + 1 : found;
    if (std::fseek(src.get(), 0, SEEK_SET) != 0) QUON_FAIL_WITH(ERR_SEEK_FAILED, -1);
  }

  if (int e = rw.create()) QUON_FAIL_WITH(e, -1);
  quon::LineReader reader(src.get());
  bool inserted = false;
  long long lineNo = 0;
  while (reader.next()) {
    if (++lineNo == at) {
      rw.put_line(szText);
      inserted = true;
    }
    if (!rw.put(reader.raw())) break;
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  if (!inserted) {
    rw.guard();
    rw.put_line(szText);
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
