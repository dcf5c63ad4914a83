#include <quoncore/str.h>

#include <cstdarg>

#include "internal/error.hpp"
#include "string/detail/format_step.hpp"

QUON_UNIT("string_get_set");

extern "C" QUON_API char *QLIBCStrGet(const char *format, ...) {
  QUON_CHECK_ARG(((void *)0) != format, nullptr);
  va_list ap;
  va_start(ap, format);
  char *s = quon::format_alloc(nullptr, nullptr, nullptr, format, ap);
  va_end(ap);
  return s;
}
