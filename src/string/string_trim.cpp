/*
 * Trims the characters of szSet, or kWhiteSpace when it is NULL, and returns the new length. The
 * trimmed view points into szStr until trim_into moves it.
 */
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "string/detail/text.hpp"
#include "string/detail/trim_into.hpp"

QUON_UNIT("string_trim");

extern "C" QUON_API int QLIBCStrTrim(char *szStr, char *szOut, const char *szSet) {
  QUON_REQUIRE(szStr != nullptr, -1);
  size_t len = std::strlen(szStr);
  std::string_view set = szSet != nullptr ? std::string_view(szSet) : quon::kWhiteSpace;
  int n = quon::trim_into(szStr, len, szOut, quon::trim_set({szStr, len}, set));
  // trim_into gives -1 when szOut points inside the string.
  QUON_REQUIRE(n >= 0, -1);
  return n;
}
