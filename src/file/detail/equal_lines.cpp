#include "file/detail/equal_lines.hpp"

#include <quoncore/common.h>

#include <cerrno>

#include "file/detail/line_edit.hpp"

namespace quon {

int replace_equal_lines(const char *path, std::string_view text, const char *with, uint64_t max,
                        EqualLines *result) noexcept {
  *result = EqualLines{};
  LineEdit edit(path, OpenFor::Reading, NewFile::refused());
  auto each = [&](LineReader &line, FileRewrite &out) {
    if (line.line_text() != text) {
      if (max > 0) out.put(line.raw());
      return;
    }
    ++result->matched;
    if (static_cast<uint64_t>(result->handled) < max) {
      ++result->handled;
      if (with != nullptr) out.put_line(with);
    } else if (max > 0) {
      out.put(line.raw());
    }
  };
  // Counting alone writes nothing, so it needs no temporary file.
  if (int e = max > 0 ? edit.rewrite(ERR_WRITE_FAILED, each) : edit.scan(ERR_WRITE_FAILED, each)) {
    const int why = edit.open_errno();
    // A file that cannot be opened leaves the error state as it was.
    return why == 0 || edit.not_regular() ? e : kRecorded;
  }
  if (max == 0 || result->handled == 0) return 0;  // discarded: the file stays
  const int e = edit.commit();
  result->dirSyncErrno = edit.dir_sync_errno();
  return e;
}

}  // namespace quon
