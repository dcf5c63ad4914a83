#include <quoncore/file.h>

#include <cerrno>
#include <cstring>

#include "file/detail/block_lines.hpp"
#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_get_key_value");

extern "C" QUON_API int QLIBCFileGetKeyValue(const char *szPath, const char *szKey, char *szOut,
                                             int cbOut, int flags) {
  QUON_REQUIRE(szPath != nullptr && szKey != nullptr && flags >= 0, -1);
  QUON_REQUIRE(szOut != nullptr || cbOut == 0, -1);
  QUON_REQUIRE(cbOut >= 0, -1);

  quon::UniqueFd fd = quon::open_regular_fd(szPath, false);
  if (!fd) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }

  // Only lines holding the key's bytes can match it, so the search for them
  // runs over whole blocks and only those lines are tested.
  const std::string_view key(szKey);
  const bool lastMatch = (flags & LINE_MATCH_ALL) != 0;
  int length = 0;
  bool tooLong = false;
  quon::BlockLines lines(fd.get());
  const bool read = lines.each_line_with(key, [&](std::string_view raw) {
    // Lines are C strings to this syntax: an embedded NUL ends the line.
    const void *nul = std::memchr(raw.data(), '\0', raw.size());
    const std::string_view line =
        nul != nullptr ? raw.substr(0, static_cast<size_t>(static_cast<const char *>(nul) - raw.data())) : raw;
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
  if (tooLong) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  if (!read) {
    // A read that stopped early proves nothing about the key.
    QUON_SET_ERR(lines.error_errno() == ENOMEM ? ERR_OUT_OF_MEMORY : ERR_READ_FAILED);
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
