/*
 * Comments out, or uncomments, the lines of a file that contain a given text. Every line passes
 * through a rewrite, changed or as it was, and the edit is committed only if at least one line
 * changed.
 */
#include <quoncore/file.h>

#include <cstring>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"

QUON_UNIT("file_line_comment");

extern "C" QUON_API int QLIBCFileLineComment(const char *szPath, const char *szText,
                                             int fUncomment) {
  QUON_REQUIRE(szPath != nullptr && szText != nullptr, -1);
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
  bool changed = false;
  int e = edit.rewrite(ERR_WRITE_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    // The body: the line after its leading blanks; '#' there marks a comment.
    const size_t blanks = std::strspn(line.data(), " \t");
    const char *body = line.data() + blanks;
    const bool commented = body[0] == '#';
    if (fUncomment != 0 && commented && std::strstr(body, szText) != nullptr) {
      // The leading blanks go along with the '#': "  #a=1" has blanks 2, so the copy starts at
      // index 3 and gives "a=1".
      out.put(line.raw().substr(blanks + 1));
      changed = true;
    } else if (fUncomment == 0 && !commented && std::strstr(body, szText) != nullptr) {
      // The mark goes before the indentation: "  a=1" becomes "#  a=1".
      out.put("#");
      out.put(line.raw());
      changed = true;
    } else {
      out.put(line.raw());
    }
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  if (!changed) QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
