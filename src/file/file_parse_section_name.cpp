#include <quoncore/file.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"

QUON_UNIT("file_parse_section_name");

extern "C" QUON_API int QLIBCFileParseSectionName(const char *szText, char *szOut, int cbOut) {
  QUON_REQUIRE(szText != nullptr && szOut != nullptr && cbOut > 0, -1);
  const char *open = std::strchr(szText, '[');
  const char *from = open != nullptr ? open + 1 : szText;
  if (QLIBCStrSnprintf(szOut, static_cast<size_t>(cbOut), "%s", from) < 0) return -1;
  // Cut at the last ']'; without one, drop the last byte (the line feed of
  // a line read from a file).
  if (char *close = std::strrchr(szOut, ']')) {
    *close = '\0';
  } else if (size_t n = std::strlen(szOut)) {
    szOut[n - 1] = '\0';
  }
  return 0;
}
