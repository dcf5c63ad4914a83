#include <quoncore/file.h>

#include "internal/kv_syntax.hpp"
#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "file/detail/line_match.hpp"

QUON_UNIT("file_add_line");

extern "C" QUON_API int QLIBCFileAddLine(const char *szPath, const char *szPattern,
                                         const char *szText, int flags) {
  QUON_REQUIRE(szPath != nullptr && szText != nullptr && flags >= 0, -1);
  // One line: a line break would make it two, which no reader returns as given.
  QUON_REQUIRE(!quon::kv::has_line_break(szText), -1);
  const bool after = (flags & LINE_ADD_AFTER) != 0;
  // Read-write, as an in-place edit would need: a file the caller may not
  // change is refused. A missing file becomes the text alone, whatever the
  // pattern says.
  quon::LineEdit edit(szPath, quon::OpenFor::Changing, quon::NewFile::in_place());
  if (int e = edit.open()) QUON_FAIL_WITH(e, -1);

  // The text goes before line number `at` (1-based); past the last line
  // means at the end.
  long long at = 1;
  if (szPattern == nullptr || edit.is_new()) {
    if (after) at = -1;  // the end
  } else {
    quon::LineMatcher matcher;
    if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, -1);
    long long found = 0;
    if (int e = quon::find_matching_line(edit.source(), matcher, (flags & LINE_MATCH_ALL) != 0,
                                         ERR_READ_FAILED, &found))
      QUON_FAIL_WITH(e, -1);
    if (found == 0) QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
    at = after ? found + 1 : found;
    if (std::fseek(edit.source(), 0, SEEK_SET) != 0) QUON_FAIL_WITH(ERR_SEEK_FAILED, -1);
  }

  bool inserted = false;
  long long lineNo = 0;
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    if (++lineNo == at) {
      out.put_line(szText);
      inserted = true;
    }
    out.put(line.raw());
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  if (!inserted) {
    edit.out().guard();
    edit.out().put_line(szText);
  }
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
