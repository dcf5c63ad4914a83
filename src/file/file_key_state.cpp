#include <quoncore/ext.h>
#include <quoncore/file.h>

#include "file/detail/block_lines.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_key_state");

extern "C" QUON_API int QUONFileKeyState(const char *szPath, const char *szKey, int fFlags) {
  QUON_REQUIRE(szPath != nullptr && szKey != nullptr && fFlags >= 0, -1);
  // The same lines decide as for QLIBCFileGetKeyValue.
  const std::string_view key(szKey);
  const bool lastMatch = (fFlags & LINE_MATCH_ALL) != 0;
  int state = 0;
  const int read = quon::scan_key_lines(szPath, key, [&](std::string_view line) {
    if (!quon::kv::key_matches(line, key)) return true;
    state = quon::kv::value_of(line)                     ? QUON_KEY_VALUE
            : quon::kv::key_piece(line)->rest != nullptr ? QUON_KEY_NO_VALUE
                                                         : QUON_KEY_NO_EQUALS;
    return lastMatch;
  });
  if (read != 0) QUON_FAIL_WITH(read, -1);
  if (state == 0) QUON_SET_ERR(ERR_KEY_NOT_FOUND);
  return state;
}
