/*
 * Formats into the caller's buffer or, when szBuf is NULL, into a new one. Callers must go on with
 * the returned pointer, since format_alloc gets the address of szBuf and may change it.
 */
#include <quoncore/str.h>

#include <cstdarg>

#include "internal/outcome.hpp"
#include "string/detail/format_step.hpp"

QUON_UNIT("string_get_set");

extern "C" QUON_API char *QLIBCStrGetEx(char *szBuf, size_t *pcbAlloc, int64_t *pllLen,
                                        const char *format, ...) {
  QUON_CHECK_ARG(((void *)0) != format, nullptr);
  // A caller's buffer is useless without its size.
  QUON_REQUIRE(szBuf == nullptr || pcbAlloc != nullptr, nullptr);
  // Tested only with a buffer, because pcbAlloc may be NULL without one.
  if (szBuf != nullptr) QUON_CHECK_ARG(0 != *pcbAlloc, nullptr);
  va_list ap;
  va_start(ap, format);
  const int e = quon::format_alloc(&szBuf, pcbAlloc, pllLen, format, ap);
  va_end(ap);
  if (e != 0) QUON_FAIL_WITH(e, nullptr);
  return szBuf;
}
