#include <quoncore/file.h>

#include <cerrno>
#include <cstring>

#include "file/detail/block_lines.hpp"
#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "file/detail/file_io.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_get_key_value");

extern "C" QUON_API int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szOut,
                                             int cbOut, int flags) {
  QUON_REQUIRE(szPath != nullptr && szKey != nullptr && flags >= 0, -1);
  QUON_REQUIRE(szOut != nullptr || cbOut == 0, -1);
  QUON_REQUIRE(cbOut >= 0, -1);

  // Only lines holding the key's bytes can match it, so the search for them
  // runs over whole blocks and only those lines are tested.
  const std::string_view key(szKey);
  const bool lastMatch = (flags & LINE_MATCH_ALL) != 0;
  int length = 0;
  bool tooLong = false;
  const int read = quon::scan_key_lines(szPath, key, [&](std::string_view line) {
    if (!quon::kv::key_matches(line, key)) return true;
    auto value = quon::kv::value_of(line);
    if (!value) {
      length = 0;  // the deciding line has no value
    } else {
      auto need = quon::to_int_size(value->size() + 1);
      if (!need) {
        tooLong = true;
        return false;
      }
      length = *need;
      if (szOut != nullptr && length <= cbOut) {
        std::memcpy(szOut, value->data(), value->size());
        szOut[value->size()] = '\0';
      }
    }
    return lastMatch;
  });
  if (read != 0) QUON_FAIL_WITH(read, -1);
  if (tooLong) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  if (length == 0) {
    QUON_SET_ERR(ERR_KEY_NOT_FOUND);
    return 0;
  }
  if (szOut != nullptr && length > cbOut) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  return length;
}
