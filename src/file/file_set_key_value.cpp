#include <quoncore/file.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/pair_format.hpp"

QUON_UNIT("file_set_key_value");

extern "C" QUON_API int QLIBCFileSetKeyValue(const char *szPath, const char *szKey,
                                             const char *szValue, const char *szFormat) {
  QUON_REQUIRE(szKey != nullptr && szValue != nullptr && szPath != nullptr, -1);
  const char *format = szFormat != nullptr ? szFormat : quon::kDefaultPairFormat;
  if (!quon::pair_format_is_safe(format)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return -1;
  }

  quon::FileRewrite rw(szPath);
  quon::UniqueFile src;
  if (int e = rw.start_or_new(src)) QUON_FAIL_WITH(e, -1);
  if (!src) {
    // A missing file is created whole, like any rewrite.
    rw.put_pair(format, szKey, szValue);
    if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
    return 1;
  }

  const std::string_view key(szKey);
  bool matched = false;
  quon::LineReader reader(src.get());
  while (reader.next()) {
    char *line = reader.data();
    if (!quon::kv::key_matches(line, key)) {
      if (!rw.put(reader.raw())) break;
      continue;
    }
    if (matched) continue;  // later lines of the key go
    matched = true;
    // The key as written (spaces and quotes kept): everything before the '='
    // that ends the key's piece, or the whole line without its line end.
    auto piece = quon::kv::key_piece(line);
    char *end = line + (piece->end - line);
    if (piece->rest == nullptr)
      while (end > line && (end[-1] == '\n' || end[-1] == '\r')) --end;
    *end = '\0';
    if (!rw.put_pair(format, line, szValue)) break;
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_WRITE_FAILED), -1);
  if (!matched) {
    char joined[4096];
    if (QLIBCStrSnprintf(joined, sizeof joined, "%s%s", rw.at_line_start() ? "" : "\n", format) < 0)
      return -1;
    rw.put_pair(joined, szKey, szValue);
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
