#include <quoncore/container.h>
#include <quoncore/file.h>

#include "internal/kv_syntax.hpp"
#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"

QUON_UNIT("file_add_line_by_key");

extern "C" QUON_API int QLIBCFileAddLineByKey(const char *szPath, const SzList *pPatterns,
                                              const char *szText, int flags,
                                              const char *szDelim) {
  QUON_REQUIRE(szPath != nullptr && szDelim != nullptr && (flags & ~LINE_ADD_AFTER) == 0, -1);
  if (szText == nullptr) return 1;
  const std::string_view text(szText);
  const bool needsLf = text.empty() || text.back() != '\n';
  QUON_REQUIRE(quon::kv::one_line(text), -1);
  const bool after = flags == LINE_ADD_AFTER;
  // Append mode: the text as given at the end, no line feed added. The file
  // is opened read-write, as appending in place would need, and may be new.
  const bool append = (pPatterns == nullptr || pPatterns->nItem <= 0) && after;
  quon::LineEdit edit(szPath, append ? quon::OpenFor::Changing : quon::OpenFor::Reading,
                      append ? quon::NewFile::in_place() : quon::NewFile::refused());

  bool inserted = false;
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    if (append || inserted) {
      out.put(line.raw());
      return 0;
    }
    if (int m = quon::copy_unless_matched(line, out, pPatterns, szDelim); m <= 0) return m;
    inserted = true;
    if (after) {
      out.put(line.raw());
      out.guard();  // the matching line may be the last, without a line feed
    }
    out.put(text);
    if (needsLf) out.put("\n");
    if (!after) out.put(line.raw());
    return 0;
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  if (append) {
    edit.out().guard();
    edit.out().put(text);
  } else if (!inserted) {
    // Nothing to change: the file stays as it is.
    QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
  }
  QUON_COMMIT_EDIT(edit, -1);
  return append ? 0 : 1;
}
