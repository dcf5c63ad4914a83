#include <quoncore/file.h>

#include <climits>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_replace_sub_str");

extern "C" QUON_API int QLIBCFileReplaceSubStr(const char *szPath, const char *szSub,
                                               const char *szWith) {
  QUON_REQUIRE(szPath != nullptr && szSub != nullptr && szWith != nullptr && szSub[0] != '\0', -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::FileRewrite rw(szPath);
  if (int e = rw.start(src.get())) QUON_FAIL_WITH(e, -1);

  const std::string_view sub(szSub), with(szWith);
  long long count = 0;
  quon::LineReader reader(src.get());
  while (reader.next() && rw.error() == 0) {
    // Search resumes after each occurrence: the replacement is never
    // searched again and occurrences do not overlap.
    std::string_view line = reader.raw();
    for (size_t at; (at = line.find(sub)) != std::string_view::npos; line.remove_prefix(at + sub.size())) {
      rw.put(line.substr(0, at));
      rw.put(with);
      ++count;
    }
    rw.put(line);
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  if (count == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return count > INT_MAX ? INT_MAX : static_cast<int>(count);
}
