#include <quoncore/file.h>
#include <quoncore/str.h>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "file/detail/pair_format.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_set_key_value");

extern "C" QUON_API int QLIBCFileSetKeyValue(const char *szPath, const char *szKey,
                                             const char *szValue, const char *szFormat) {
  QUON_REQUIRE(szKey != nullptr && szValue != nullptr && szPath != nullptr, -1);
  // Only a pair that the look-up then returns as given.
  const char *format = nullptr;
  if (int e = quon::admit_pair(szFormat, szKey, szValue, &format)) QUON_FAIL_WITH(e, -1);

  // A missing file is created whole, like any rewrite.
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::in_place());
  const std::string_view key(szKey);
  bool matched = false;
  int e = edit.rewrite(ERR_WRITE_FAILED, [&](quon::LineReader &reader, quon::FileRewrite &out) {
    char *line = reader.data();
    if (!quon::kv::key_matches(line, key)) {
      out.put(reader.raw());
      return 0;
    }
    if (matched) return 0;  // later lines of the key go
    matched = true;
    // The key as written (spaces and quotes kept): everything before the '='
    // that ends the key's piece, or the whole line without its line end.
    auto piece = quon::kv::key_piece(line);
    char *end = line + (piece->end - line);
    if (piece->rest == nullptr)
      while (end > line && (end[-1] == '\n' || end[-1] == '\r')) --end;
    *end = '\0';
    // The key as written may read differently through a padding format.
    if (int e = quon::kv::format_reads_back(format, line, key, szValue, quon::kv::Reader::KeyValue))
      return e;
    out.put_pair(format, line, szValue);
    return 0;
  });
  if (e != 0) QUON_FAIL_WITH(e, -1);
  quon::FileRewrite &out = edit.out();
  if (edit.is_new()) {
    out.put_pair(format, szKey, szValue);
  } else if (!matched) {
    char joined[4096];
    if (QLIBCStrSnprintf(joined, sizeof joined, "%s%s", out.at_line_start() ? "" : "\n", format) < 0)
      return -1;
    out.put_pair(joined, szKey, szValue);
  }
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
