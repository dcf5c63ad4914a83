/*
 * Tells whether a line heads the named section, leaving the syntax to head_matches.
 */
#include <quoncore/file.h>

#include "internal/error.hpp"
#include "file/detail/section_syntax.hpp"

QUON_UNIT("file_match_section");

extern "C" QUON_API int QLIBCIFileMatchSection(const char *szLine, int cbLine,
                                               const char *szSection) {
  QUON_REQUIRE(szLine != nullptr && szSection != nullptr, -1);
  // Tested before the cast, which would turn -1 into a huge size_t.
  if (cbLine < 0) return 0;
  return quon::section::head_matches(szLine, static_cast<size_t>(cbLine), szSection) ? 1 : 0;
}
