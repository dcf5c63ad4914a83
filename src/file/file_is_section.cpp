/*
 * Tells whether the first cbLine bytes of a line form a section head, judged by whether head_name
 * finds a name.
 */
#include <quoncore/file.h>

#include "file/detail/section_syntax.hpp"

extern "C" QUON_API int QLIBCIFileIsSection(const char *szLine, int cbLine) {
  if (szLine == nullptr || cbLine < 0) return 0;
  return quon::section::head_name(szLine, static_cast<size_t>(cbLine)) ? 1 : 0;
}
