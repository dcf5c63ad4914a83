/*
 * Puts a text in place of each line that matches the patterns, or adds it once at the end when
 * none does.
 */
#include <quoncore/container.h>
#include <quoncore/file.h>

#include <climits>

#include "internal/kv_syntax.hpp"
#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"

QUON_UNIT("file_set_line_by_key");

extern "C" QUON_API int QLIBCFileSetLineByKey(const char *szPath, const SzList *pPatterns,
                                              const char *szText, const char *szDelim) {
  QUON_REQUIRE(szPath != nullptr && pPatterns != nullptr && szDelim != nullptr &&
                   pPatterns->nItem > 0,
               -1);
  const std::string_view text(szText != nullptr ? szText : "");
  // A null or empty text gets no line feed, so matching lines vanish instead of turning into blank
  // ones.
  const bool needsLf = !text.empty() && text.back() != '\n';
  QUON_REQUIRE(quon::kv::one_line(text), -1);

  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
  long long count = 0;
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    // Zero means the line was already copied and a negative result is passed on as the failure;
    // only a match, above zero, goes on to the replacement.
    if (int m = quon::copy_unless_matched(line, out, pPatterns, szDelim); m <= 0) return m;
    ++count;  // every matching line, not only the first
    out.put(text);
    if (needsLf) out.put("\n");
    return 0;
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  // Adding the text counts as one, so the caller sees the same 1 as for a single replaced line.
  if (count == 0) {
    edit.out().guard();
    edit.out().put(text);
    count = 1;
  }
  QUON_COMMIT_EDIT(edit, -1);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
