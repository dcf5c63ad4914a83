#include <quoncore/file.h>

#include <cerrno>
#include <sys/stat.h>

#include "internal/error.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"
#include "file/detail/pair_format.hpp"

QUON_UNIT("file_append_key");

extern "C" QUON_API int QLIBCFileAppendKey(const char *szPath, const char *szKey,
                                           const char *szValue, const char *szFormat) {
  QUON_REQUIRE(szKey != nullptr && szValue != nullptr && szPath != nullptr, -1);
  struct stat st;
  QUON_REQUIRE(::stat(szPath, &st) != 0 || !S_ISDIR(st.st_mode), -1);
  const char *format = szFormat != nullptr ? szFormat : quon::kDefaultPairFormat;
  if (!quon::pair_format_is_safe(format)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return -1;
  }

  quon::FileRewrite rw(szPath);
  // Opened for writing too: appending needs the right to change the file,
  // not only its directory.
  quon::UniqueFile src(std::fopen(szPath, "r+e"));
  if (!src) {
    if (errno != ENOENT) {
      QUON_SET_ERR(ERR_OPEN_FAILED);
      return -1;
    }
    rw.adopt_new_mode(quon::default_new_file_mode());
  } else if (int e = rw.adopt(src.get())) {
    QUON_FAIL_WITH(e, -1);
  }
  if (int e = rw.create()) QUON_FAIL_WITH(e, -1);

  if (src) {
    const std::string_view key(szKey);
    quon::LineReader reader(src.get());
    while (reader.next()) {
      if (quon::kv::key_matches(reader.data(), key)) {
        QUON_SET_ERR(ERR_KEY_EXISTS);
        return 0;  // the file stays untouched
      }
      if (!rw.put(reader.raw())) break;
    }
    if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
    if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_READ_FAILED), -1);
  }
  rw.guard();
  rw.put_pair(format, szKey, szValue);
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return 1;
}
