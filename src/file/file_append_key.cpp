#include <quoncore/file.h>

#include <sys/stat.h>

#include "internal/error.hpp"
#include "file/detail/line_edit.hpp"
#include "file/detail/pair_format.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_append_key");

extern "C" QUON_API int QLIBCFileAppendKey(const char *szPath, const char *szKey,
                                           const char *szValue, const char *szFormat) {
  QUON_REQUIRE(szKey != nullptr && szValue != nullptr && szPath != nullptr, -1);
  struct stat st;
  QUON_REQUIRE(::stat(szPath, &st) != 0 || !S_ISDIR(st.st_mode), -1);
  // Only a pair that the look-up then returns as given.
  const char *format = nullptr;
  if (int e = quon::admit_pair(szFormat, szKey, szValue, &format)) QUON_FAIL_WITH(e, -1);

  // Opened for writing too: appending needs the right to change the file,
  // not only its directory.
  quon::LineEdit edit(szPath, quon::OpenFor::Changing, quon::NewFile::in_place());
  const std::string_view key(szKey);
  int e = edit.rewrite(ERR_READ_FAILED, [&](quon::LineReader &line, quon::FileRewrite &out) {
    if (quon::kv::key_matches(line.data(), key)) {
      QUON_SET_ERR(ERR_KEY_EXISTS);
      return quon::kStopEdit;  // the file stays untouched
    }
    out.put(line.raw());
    return 0;
  });
  if (e == quon::kStopEdit) return 0;
  if (e != 0) QUON_FAIL_WITH(e, -1);
  edit.out().guard();
  edit.out().put_pair(format, szKey, szValue);
  QUON_COMMIT_EDIT(edit, -1);
  return 1;
}
