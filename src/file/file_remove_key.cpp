#include <quoncore/file.h>

#include <cerrno>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_remove_key");

extern "C" QUON_API int QLIBCFileRemoveKey(const char *szPath, const char *szKey) {
  QUON_REQUIRE(szPath != nullptr && szKey != nullptr, -1);
  quon::LineEdit edit(szPath, quon::OpenFor::Reading, quon::NewFile::refused());
  const std::string_view key(szKey);
  int removed = 0;
  // A read that stopped early proves nothing: neither "not found" nor a
  // shortened file.
  int e = edit.rewrite(ERR_WRITE_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    if (quon::kv::key_matches(line.data(), key))
      ++removed;
    else
      out.put(line.raw());
  });
  if (e != 0) {
    const int why = edit.open_errno();
    if (why == 0 || edit.not_regular()) QUON_FAIL_WITH(e, -1);
    // Running out of memory is no property of the file: say so, rather
    // than let it pass for a missing file.
    if (why == ENOMEM) QUON_FAIL_WITH(ERR_OUT_OF_MEMORY, -1);
    return -1;  // a missing or unreadable file: the error state stays as it was
  }
  if (removed == 0) QUON_FAIL_WITH(ERR_KEY_NOT_FOUND, 0);
  QUON_COMMIT_EDIT(edit, -1);
  return removed;
}
