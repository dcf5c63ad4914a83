#include <quoncore/container.h>
#include <quoncore/file.h>

#include <cerrno>
#include <cstring>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_add_line_by_key");

extern "C" QUON_API int QLIBCFileAddLineByKey(const char *szPath, const SzList *pPatterns,
                                              const char *szText, int flags,
                                              const char *szDelim) {
  QUON_REQUIRE(szPath != nullptr && szDelim != nullptr && (flags & ~LINE_ADD_AFTER) == 0, -1);
  if (szText == nullptr) return 1;
  const std::string_view text(szText);
  const bool needsLf = text.empty() || text.back() != '\n';
  const bool after = flags == LINE_ADD_AFTER;
  quon::FileRewrite rw(szPath);

  if ((pPatterns == nullptr || pPatterns->nItem <= 0) && after) {
    // Append mode: the text as given at the end, no line feed added. The
    // file is opened read-write, as appending in place would need.
    quon::UniqueFile src(std::fopen(szPath, "r+e"));
    if (!src && errno != ENOENT) {
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    if (int e = src ? rw.start(src.get()) : rw.create_new()) QUON_FAIL_WITH(e, -1);
    if (src) {
      quon::LineReader reader(src.get());
      while (reader.next())
        if (!rw.put(reader.raw())) break;
      if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
      if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
    }
    rw.guard();
    rw.put(text);
    if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
    return 0;
  }

  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  if (int e = rw.start(src.get())) QUON_FAIL_WITH(e, -1);
  bool inserted = false;
  quon::LineReader reader(src.get());
  while (reader.next()) {
    if (inserted) {
      if (!rw.put(reader.raw())) break;
      continue;
    }
    int m = QLIBCFileMatch(reader.data(), pPatterns, szDelim);
    if (m < 0) return -1;  // the matcher's code stands
    if (m == 0) {
      if (!rw.put(reader.raw())) break;
      continue;
    }
    inserted = true;
    if (!after) {
      rw.put(text);
      if (needsLf) rw.put("\n");
      rw.put(reader.raw());
    } else {
      rw.put(reader.raw());
      rw.guard();  // the matching line may be the last, without a line feed
      rw.put(text);
      if (needsLf) rw.put("\n");
    }
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  if (!inserted) {
    // Nothing to change: the file stays as it is.
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
