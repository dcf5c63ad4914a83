#include "file/detail/line_match.hpp"

#include <quoncore/common.h>
#include <quoncore/unicode.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "internal/upper_utf8.hpp"

namespace quon {

namespace {

// Upper-cases UTF-8 text into buf. 0 with *out set, ERR_OUT_OF_MEMORY, or
// kRecorded (the conversion failed and recorded its code).
int upper_into(const char *text, HeapBuf<char> &buf, std::string_view *out) noexcept {
  // Upper-casing may lengthen UTF-8 text (up to three times); start there.
  const size_t len = std::strlen(text);
  if (len >= INT_MAX / 3) return ERR_OUT_OF_MEMORY;
  size_t n = 0;
  const int o = upper_utf8(
      text, len * 3 + 1, ERR_OUT_OF_MEMORY,
      [&](size_t room) { return buf.reserve(room) ? buf.data() : nullptr; }, &n);
  if (o == 0) *out = std::string_view(buf.data(), n);
  return o;
}

}  // namespace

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
