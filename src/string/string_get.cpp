/*
 * Formats printf-style arguments into a string that format_alloc provides, starting from a NULL
 * pointer; a nonzero result from it becomes a NULL return.
 */
#include <quoncore/str.h>

#include <cstdarg>

#include "internal/outcome.hpp"
#include "string/detail/format_step.hpp"

QUON_UNIT("string_get_set");

extern "C" QUON_API char *QLIBCStrGet(const char *format, ...) {
  QUON_CHECK_ARG(((void *)0) != format, nullptr);
  va_list ap;
  va_start(ap, format);
  char *s = nullptr;
  const int e = quon::format_alloc(&s, nullptr, nullptr, format, ap);
  va_end(ap);
  if (e != 0) QUON_FAIL_WITH(e, nullptr);
  return s;
}
