#include <quoncore/container.h>
#include <quoncore/file.h>

#include <climits>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_set_line_by_key");

extern "C" QUON_API int QLIBCFileSetLineByKey(const char *szPath, const SzList *pPatterns,
                                              const char *szText, const char *szDelim) {
  QUON_REQUIRE(szPath != nullptr && pPatterns != nullptr && szDelim != nullptr &&
                   pPatterns->nItem > 0,
               -1);
  const std::string_view text(szText != nullptr ? szText : "");
  const bool needsLf = !text.empty() && text.back() != '\n';

  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::FileRewrite rw(szPath);
  if (int e = rw.start(src.get())) QUON_FAIL_WITH(e, -1);
  long long count = 0;
  quon::LineReader reader(src.get());
  while (reader.next() && rw.error() == 0) {
    int m = QLIBCFileMatch(reader.data(), pPatterns, szDelim);
    if (m < 0) return -1;  // the matcher's code stands
    if (m == 0) {
      rw.put(reader.raw());
      continue;
    }
    ++count;  // every matching line, not only the first
    rw.put(text);
    if (needsLf) rw.put("\n");
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  if (count == 0) {
    rw.guard();
    rw.put(text);
    count = 1;
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
