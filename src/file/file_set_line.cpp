#include <quoncore/file.h>

#include <cerrno>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "file/detail/line_match.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_set_line");

extern "C" QUON_API int QLIBCFileSetLine(const char *szPath, const char *szPattern,
                                         const char *szText, int flags) {
  QUON_REQUIRE(szPath != nullptr && szPattern != nullptr && flags >= 0, -1);
  quon::FileRewrite rw(szPath);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    if (errno != ENOENT) {
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (int e = rw.create_new()) QUON_FAIL_WITH(e, -1);
    if (szText != nullptr) rw.put_line(szText);
    if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
    return 1;
  }
  if (int e = rw.adopt(src.get())) QUON_FAIL_WITH(e, -1);

  quon::LineMatcher matcher;
  if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, -1);
  long long target = 0;
  if (int e = quon::find_matching_line(src.get(), matcher, (flags & LINE_MATCH_ALL) != 0,
                                       ERR_READ_FAILED, &target))
    QUON_FAIL_WITH(e, -1);
  if (target == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (std::fseek(src.get(), 0, SEEK_SET) != 0) QUON_FAIL_WITH(ERR_SEEK_FAILED, -1);

  if (int e = rw.create()) QUON_FAIL_WITH(e, -1);
  quon::LineReader reader(src.get());
  long long lineNo = 0;
  while (reader.next()) {
    bool ok = ++lineNo != target ? rw.put(reader.raw())
              : szText != nullptr ? rw.put_line(szText)
                                  : true;
    if (!ok) break;
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
