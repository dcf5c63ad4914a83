#include <quoncore/file.h>

#include <cerrno>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "file/detail/file_rewrite.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_remove_key");

extern "C" QUON_API int QLIBCFileRemoveKey(const char *szPath, const char *szKey) {
  QUON_REQUIRE(szPath != nullptr && szKey != nullptr, -1);
  quon::UniqueFile src = quon::open_for_reading(szPath);
  if (!src) {
    if (errno == EISDIR) QUON_SET_ERR(ERR_OPEN_FAILED);
    // Running out of memory is no property of the file: say so, rather
    // than let it pass for a missing file.
    else if (errno == ENOMEM) QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;  // a missing or unreadable file: the error state stays as it was
  }
  quon::FileRewrite rw(szPath);
  if (int e = rw.adopt(src.get())) QUON_FAIL_WITH(e, -1);
  if (int e = rw.create()) QUON_FAIL_WITH(e, -1);

  const std::string_view key(szKey);
  int removed = 0;
  quon::LineReader reader(src.get());
  while (reader.next()) {
    if (quon::kv::key_matches(reader.data(), key)) {
      ++removed;
    } else if (!rw.put(reader.raw())) {
      break;
    }
  }
  if (rw.error() != 0) QUON_FAIL_WITH(rw.error(), -1);
  // A read that stopped early proves nothing: neither "not found" nor a
  // shortened file.
  if (reader.error()) QUON_FAIL_WITH(reader.error_code(ERR_WRITE_FAILED), -1);
  if (removed == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (int e = rw.commit()) QUON_FAIL_WITH(e, -1);
  return removed;
}
