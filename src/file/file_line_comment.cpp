#include <quoncore/file.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_line_comment");

extern "C" QUON_API int QLIBCFileLineComment(const char *szPath, const char *szText,
                                             int fUncomment) {
  QUON_REQUIRE(szPath != nullptr && szText != nullptr, -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::FileRewrite rw(szPath);
  if (int e = rw.start(src.get())) QUON_FAIL_WITH(e, -1);

  bool changed = false;
  quon::LineReader reader(src.get());
  while (reader.next()) {
    const char *line = reader.data();
    // The body: the line after its leading blanks; '#' there marks a comment.
    const size_t blanks = std::strspn(line, " \t");
    const char *body = line + blanks;
    const bool commented = body[0] == '#';
    bool ok;
    if (fUncomment != 0 && commented && std::strstr(body, szText) != nullptr) {
      ok = rw.put(reader.raw().substr(blanks + 1));
      changed = true;
    } else if (fUncomment == 0 && !commented && std::strstr(body, szText) != nullptr) {
      ok = rw.put("#") && rw.put(reader.raw());
      changed = true;
    } else {
      ok = rw.put(reader.raw());
    }
    if (!ok) break;
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_WRITE_FAILED), -1);
  if (!changed) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
