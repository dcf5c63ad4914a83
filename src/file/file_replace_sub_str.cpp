#include <quoncore/file.h>

#include <climits>

#include "internal/kv_syntax.hpp"
#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"

QUON_UNIT("file_replace_sub_str");

extern "C" QUON_API int QLIBCFileReplaceSubStr(const char *szPath, const char *szSub,
                                               const char *szWith) {
  QUON_REQUIRE(szPath != nullptr && szSub != nullptr && szWith != nullptr && szSub[0] != '\0', -1);
  // The replacement stays within its line: a line break in it would split
  // the line (a CR taken out of lines by an empty replacement is fine).
  QUON_REQUIRE(!quon::kv::has_line_break(szWith), -1);
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
  const std::string_view sub(szSub), with(szWith);
  long long count = 0;
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    // Search resumes after each occurrence: the replacement is never
    // searched again and occurrences do not overlap.
    std::string_view rest = line.raw();
    for (size_t at; (at = rest.find(sub)) != std::string_view::npos; rest.remove_prefix(at + sub.size())) {
      out.put(rest.substr(0, at));
      out.put(with);
      ++count;
    }
    out.put(rest);
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  if (count == 0) QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
  QUON_COMMIT_EDIT(edit, -1);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
