/*
 * Copies the first line of a file that matches a pattern, or the last one with LINE_MATCH_ALL, and
 * returns its length with the terminator. A matcher prepared once judges the lines as the reader
 * delivers them, and the result is settled after the loop from the size of the deciding line.
 */
#include <quoncore/file.h>

#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "file/detail/line_match.hpp"
#include "internal/line_reader.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_get_line");

extern "C" QUON_API int QLIBCFileGetLine(const char *szPath, const char *szPattern, char *szOut,
                                         int cbOut, int flags) {
  QUON_REQUIRE(szPath != nullptr && szPattern != nullptr && szOut != nullptr && cbOut > 0 &&
                   flags >= 0,
               -1);
  quon::UniqueFile f = quon::open_for_reading(szPath);
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::LineMatcher matcher;
  if (int e = matcher.prepare(szPattern, flags)) QUON_FAIL_WITH(e, -1);

  const bool last = (flags & LINE_MATCH_ALL) != 0;
  size_t need = 0;  // text + terminator of the deciding line; 0: none yet
  quon::LineReader reader(f.get());
  while (reader.next()) {
    int m = matcher.match(reader.data());
    if (m < 0) QUON_FAIL_WITH(matcher.failure(), -1);
    if (m == 0) continue;
    // The line as a C string, without its line feed.
    std::string_view text = reader.text();
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    // Clearing the whole buffer supplies the terminator and wipes an earlier, longer match.
    std::memset(szOut, 0, static_cast<size_t>(cbOut));
    need = text.size() + 1;
    // A line that does not fit still decides: with cbOut 4, "abcd" needs 5 and ends in
    // ERR_BUFFER_TOO_SMALL, unless a later match replaces it.
    if (need <= static_cast<size_t>(cbOut)) std::memcpy(szOut, text.data(), text.size());
    if (!last) break;
  }
  // A read that stopped early proves nothing about the lines after it.
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  // An empty matching line has need 1, so 0 can only mean that no line matched.
  if (need == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (need > static_cast<size_t>(cbOut)) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  return static_cast<int>(need);
}
