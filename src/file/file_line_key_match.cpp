#include <quoncore/file.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"

QUON_UNIT("file_line_key_match");

extern "C" QUON_API int QLIBCILineKeyMatch(char *szLine, const char *szKey) {
  QUON_REQUIRE(szLine != nullptr && szKey != nullptr, 0);
  if (quon::kv::is_comment(szLine)) return 0;
  // The token cursor cuts the key's piece off in the caller's line, as
  // callers of this operation expect.
  char *cursor = szLine;
  char *piece = QLIBCStrTokIndex(&cursor, "=");
  if (piece == nullptr) return 0;
  return quon::kv::trim_rule(piece, piece + std::strlen(piece)) == szKey ? 1 : 0;
}
