/*
 * Trims by the key/value syntax's own trim_rule instead of a caller's set, in place or into szOut,
 * and returns the new length.
 */
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/kv_syntax.hpp"
#include "string/detail/trim_into.hpp"

QUON_UNIT("string_trim_space");

extern "C" QUON_API int QLIBCStrTrimSpace(char *szStr, char *szOut) {
  QUON_REQUIRE(szStr != nullptr, -1);
  size_t len = std::strlen(szStr);
  int n = quon::trim_into(szStr, len, szOut, quon::kv::trim_rule(szStr, szStr + len));
  QUON_REQUIRE(n >= 0, -1);
  return n;
}
