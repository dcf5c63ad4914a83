/*
 * Finds the 1-based number of the first line equal to a text, byte for byte, stopping at the
 * match. The result is 0 when no line matches and -1 on failure.
 */
#include <quoncore/file.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_match_line_no");

extern "C" QUON_API int QLIBCFileMatchLineNo(const char *szPath, const char *szText) {
  QUON_REQUIRE(szPath != nullptr && szText != nullptr, -1);
  quon::UniqueFile f = quon::open_for_reading(szPath);
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // Whole lines, however long: a long line is one line, never several.
  const std::string_view text(szText);
  quon::LineReader reader(f.get());
  int lineNo = 0;
  while (reader.next()) {
    if (lineNo == INT_MAX) break;
    ++lineNo;
    std::string_view line = reader.raw();
    // Only the line feed goes. A '\r' stays, so "abc" does not equal the line "abc\r\n".
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    if (line == text) return lineNo;
  }
  if (reader.error() || lineNo == INT_MAX) {
    QUON_SET_ERR(reader.error_errno() == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
    return -1;
  }
  return 0;
}
