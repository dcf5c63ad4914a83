#include <quoncore/file.h>

#include <cerrno>
#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "internal/kv_syntax.hpp"
#include "internal/line_reader.hpp"

QUON_UNIT("file_get_key_value");

extern "C" QUON_API int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szOut,
                                             int cbOut, int flags) {
  QUON_REQUIRE(szPath != nullptr && szKey != nullptr && flags >= 0, -1);
  QUON_REQUIRE(szOut != nullptr || cbOut == 0, -1);
  QUON_REQUIRE(cbOut >= 0, -1);

  quon::UniqueFile f = quon::open_for_reading(szPath);
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }

  const std::string_view key(szKey);
  const bool lastMatch = (flags & LINE_MATCH_ALL) != 0;
  int length = 0;
  quon::LineReader reader(f.get());
  while (reader.next()) {
    // Lines are C strings to this syntax: an embedded NUL ends the line.
    const char *line = reader.data();
    if (!quon::kv::key_matches(line, key)) continue;
    auto value = quon::kv::value_of(line);
    if (!value) {
      length = 0;  // the deciding line has no value
    } else {
      auto need = quon::to_int_size(value->size() + 1);
      if (!need) {
        QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
        return -1;
      }
      length = *need;
      if (szOut != nullptr && length <= cbOut) {
        std::memcpy(szOut, value->data(), value->size());
        szOut[value->size()] = '\0';
      }
    }
    if (!lastMatch) break;
  }
  if (reader.error()) {
    // A read that stopped early proves nothing about the key.
    QUON_SET_ERR(reader.error_errno() == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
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
