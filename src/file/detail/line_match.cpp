#include "file/detail/line_match.hpp"

#include <quoncore/common.h>
#include <quoncore/unicode.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"

namespace quon {

bool TextBuf::reserve(size_t n) noexcept {
  if (cap >= n) return true;
  char *grown = static_cast<char *>(std::realloc(data.get(), n));
  if (grown == nullptr) return false;
  (void)data.release();
  data.reset(grown);
  cap = n;
  return true;
}

int upper_into(const char *text, TextBuf &buf, std::string_view *out) noexcept {
  // Upper-casing may lengthen UTF-8 text (up to three times); start there
  // and grow to the measured length if that is not enough.
  const size_t len = std::strlen(text);
  if (len >= INT_MAX / 3) return ERR_OUT_OF_MEMORY;
  size_t want = len * 3 + 1;
  for (;;) {
    if (!buf.reserve(want)) return ERR_OUT_OF_MEMORY;
    int n = QLIBCUnicodeUTF8StrUpper(text, buf.data.get(), static_cast<int>(buf.cap));
    if (n < 0) return kRecorded;
    if (static_cast<size_t>(n) < buf.cap) {
      *out = std::string_view(buf.data.get(), static_cast<size_t>(n));
      return 0;
    }
    if (n == INT_MAX) return ERR_OUT_OF_MEMORY;
    want = static_cast<size_t>(n) + 1;
  }
}

int LineMatcher::prepare(const char *pattern, int flags) noexcept {
  flags_ = flags;
  pattern_ = pattern;
  if (flags & LINE_MATCH_CASELESS) return upper_into(pattern, upperPattern_, &pattern_);
  return 0;
}

int LineMatcher::match(const char *lineText) noexcept {
  if (kv::is_comment(lineText)) return 0;
  std::string_view line(lineText);
  if (flags_ & LINE_MATCH_CASELESS) {
    if ((failure_ = upper_into(lineText, upperLine_, &line)) != 0) return -1;
  }
  if (flags_ & LINE_MATCH_PREFIX) return line.starts_with(pattern_) ? 1 : 0;
  if (flags_ & LINE_MATCH_SUFFIX) {
    // The end of the line is its last line feed; a CR before it counts.
    size_t lf = line.rfind('\n');
    if (lf != std::string_view::npos) line = line.substr(0, lf);
    return line.ends_with(pattern_) ? 1 : 0;
  }
  return line.find(pattern_) != std::string_view::npos ? 1 : 0;
}

int find_matching_line(std::FILE *f, LineMatcher &matcher, bool last, int readCode,
                       long long *found) noexcept {
  *found = 0;
  LineReader reader(f);
  long long lineNo = 0;
  while (reader.next()) {
    ++lineNo;
    int m = matcher.match(reader.data());
    if (m < 0) return matcher.failure();
    if (m == 0) continue;
    *found = lineNo;
    if (!last) break;
  }
  return reader.error() ? reader.error_code(readCode) : 0;
}

}  // namespace quon
