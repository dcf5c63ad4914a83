#include "file/detail/equal_lines.hpp"

#include <quoncore/common.h>

#include <cerrno>

#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"

namespace quon {

int replace_equal_lines(const char *path, std::string_view text, const char *with, uint64_t max,
                        EqualLines *result) noexcept {
  *result = EqualLines{};
  UniqueFile src = open_for_reading(path);
  if (!src) {
    if (errno == EISDIR) return ERR_OPEN_FAILED;
    result->unopened = true;
    return kRecorded;  // the error state stays as it was
  }
  FileRewrite rw(path);
  // Counting alone writes nothing, so it needs no temporary file.
  if (max > 0) {
    if (int e = rw.start(src.get())) return e;
  }
  LineReader reader(src.get());
  while (reader.next()) {
    if (reader.line_text() != text) {
      if (max > 0 && !rw.put(reader.raw())) break;
      continue;
    }
    ++result->matched;
    if (static_cast<uint64_t>(result->handled) < max) {
      ++result->handled;
      if (with != nullptr && !rw.put_line(with)) break;
    } else if (max > 0 && !rw.put(reader.raw())) {
      break;
    }
  }
  if (rw.error() != 0) return rw.error();
  if (reader.error()) return reader.error_code(ERR_WRITE_FAILED);
  if (max == 0 || result->handled == 0) return 0;  // discarded: the file stays
  return rw.commit();
}

}  // namespace quon
