#include <quoncore/str.h>

#include <cstdarg>
#include <cstdio>

#include "internal/error.hpp"

QUON_UNIT("string_snprintf");

extern "C" QUON_API int QLIBCStrSnprintf(char *szBuf, size_t cbBuf, const char *format, ...) {
  QUON_CHECK_ARG(((void *)0) != format, -1);
  // A missing buffer can only take an empty bound.
  QUON_REQUIRE(szBuf != nullptr || cbBuf == 0, -1);

  va_list ap;
  va_start(ap, format);
  int r = std::vsnprintf(szBuf, cbBuf, format, ap);
  va_end(ap);
  if (r < 0) {
    QUON_SET_ERR(ERR_UNKNOWN);
    return -1;
  }
  if (static_cast<size_t>(r) < cbBuf) return r;

  QUON_SET_ERR(ERR_SNPRINTF_TRUNCATED);
  // With a zero bound nothing was written, not even a terminator.
  QUON_LOG(LOG_ERR, "Failed to do snprintf(). Buffer size is not enough [%zu]. Necessary [%d] [%s]",
           cbBuf, r + 1, cbBuf > 0 ? szBuf : "");
  return -1;
}
