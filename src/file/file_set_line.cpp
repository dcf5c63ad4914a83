/*
 * Replaces one matching line of a file, or removes it when szText is null. An existing file is
 * read twice: the search yields the number of the line to change, then the rewrite copies the file
 * around it. A new file skips the search.
 */
#include <quoncore/file.h>

#include "internal/kv_syntax.hpp"
#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "file/detail/line_match.hpp"

QUON_UNIT("file_set_line");

extern "C" QUON_API int QLIBCFileSetLine(const char *szPath, const char *szPattern,
                                         const char *szText, int flags) {
  QUON_REQUIRE(szPath != nullptr && szPattern != nullptr && flags >= 0, -1);
  // One line: a line break would make it two, which no reader returns as given.
  QUON_REQUIRE(szText == nullptr || !quon::kv::has_line_break(szText), -1);
  // A missing file becomes the text alone.
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::in_place());
  if (int e = edit.open()) QUON_FAIL_WITH(e, -1);
  // Lines count from 1, so 0 means no match.
  long long target = 0;
  if (!edit.is_new()) {
    quon::LineMatcher matcher;
    if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, -1);
    if (int e = quon::find_matching_line(edit.source(), matcher, (flags & LINE_MATCH_ALL) != 0,
                                         ERR_READ_FAILED, &target))
      QUON_FAIL_WITH(e, -1);
    if (target == 0) QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
    // The search has moved the read position; without going back, the rewrite would miss lines and
    // count from the wrong place.
    if (std::fseek(edit.source(), 0, SEEK_SET) != 0) QUON_FAIL_WITH(ERR_SEEK_FAILED, -1);
  }

  long long lineNo = 0;
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    if (++lineNo != target)
      out.put(line.raw());
    else if (szText != nullptr)
      out.put_line(szText);
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  if (edit.is_new() && szText != nullptr) edit.out().put_line(szText);
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
