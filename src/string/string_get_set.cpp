#include <cstdio>
#include <cstdlib>

#include <quoncore/str.h>

#include "internal/error.hpp"
#include "string/detail/format_step.hpp"

QUON_UNIT("string_get_set");

namespace quon {

int format_step(char **pszNew, size_t *pcbAlloc, int64_t *pllLen, const char *format,
                va_list ap) noexcept {
  QUON_CHECK_ARG(((void *)0) != *pszNew, -1);
  QUON_CHECK_ARG(0 != *pcbAlloc, -1);
  QUON_CHECK_ARG(NULL != format, -1);

  size_t size = *pcbAlloc;
  char *buf = *pszNew;
  int rc;
  int r = std::vsnprintf(buf, size, format, ap);
  if (r < 0) {
    QUON_SET_ERR(ERR_FORMAT_FAILED);
    std::free(buf);
    buf = nullptr;
    rc = -1;
  } else if (static_cast<size_t>(r) < size) {
    rc = 0;
  } else {
    size = static_cast<size_t>(r) + 1;
    buf = static_cast<char *>(reallocf(buf, size));
    if (buf == nullptr) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      rc = -1;
    } else {
      rc = 1;
    }
  }
  if (pllLen != nullptr) *pllLen = r;
  *pcbAlloc = size;
  *pszNew = buf;
  return rc;
}

char *format_alloc(char *szBuf, size_t *pcbAlloc, int64_t *pllLen, const char *szFormat,
                   va_list ap) noexcept {
  size_t size = 256;
  if (szBuf == nullptr) {
    szBuf = static_cast<char *>(std::malloc(size));
    if (szBuf == nullptr) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return nullptr;
    }
  } else {
    size = *pcbAlloc;
  }
  int rc;
  do {
    // Each pass formats the arguments afresh from the first one.
    va_list again;
    va_copy(again, ap);
    rc = format_step(&szBuf, &size, pllLen, szFormat, again);
    va_end(again);
  } while (rc == 1);
  if (pcbAlloc != nullptr) *pcbAlloc = size;
  // A parameter failure leaves the caller's buffer alone but is still a
  // failure: never hand back a buffer that holds no formatted text.
  return rc == 0 ? szBuf : nullptr;
}

}  // namespace quon
