/*
 * Copies the section name found in a single line into the caller's buffer; 1 means copied, and a
 * refusal gives 0.
 */
#include <quoncore/file.h>
#include <quoncore/str.h>

#include "file/detail/section_syntax.hpp"

extern "C" QUON_API int QLIBCFileGetSectionName(const char *szLine, int cbLine, char *szOut,
                                                int cbOut) {
  if (szLine == nullptr || szOut == nullptr || cbLine < 0) return 0;
  auto name = quon::section::head_name(szLine, static_cast<size_t>(cbLine));
  // The terminator needs room too: a name of 7 characters is refused with cbOut 7 and accepted
  // with 8.
  if (!name || cbOut <= 0 || name->size() >= static_cast<size_t>(cbOut)) return 0;
  return QLIBCStrSnprintf(szOut, static_cast<size_t>(cbOut), "%.*s", static_cast<int>(name->size()),
                          name->data()) < 0
             ? 0
             : 1;
}
