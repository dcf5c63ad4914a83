#include "string/detail/format_step.hpp"

#include <quoncore/common.h>
#include <quoncore/str.h>

#include <cstdio>
#include <cstdlib>

namespace quon {

namespace {

// Formats into *pszNew of *pcbAlloc bytes. 0 done, 1 grown (format again),
// or the failure's code (the buffer released and NULL stored).
int format_step(char **pszNew, size_t *pcbAlloc, int64_t *pllLen, const char *format,
                va_list ap) noexcept {
  size_t size = *pcbAlloc;
  char *buf = *pszNew;
  int rc;
  int r = std::vsnprintf(buf, size, format, ap);
  if (r < 0) {
    std::free(buf);
    buf = nullptr;
    rc = ERR_FORMAT_FAILED;
  } else if (static_cast<size_t>(r) < size) {
    rc = 0;
  } else {
    size = static_cast<size_t>(r) + 1;
    buf = static_cast<char *>(reallocf(buf, size));
    rc = buf == nullptr ? ERR_OUT_OF_MEMORY : 1;
  }
  if (pllLen != nullptr) *pllLen = r;
  *pcbAlloc = size;
  *pszNew = buf;
  return rc;
}

}  // namespace

int format_alloc(char **pszBuf, size_t *pcbAlloc, int64_t *pllLen, const char *szFormat,
                 va_list ap) noexcept {
  size_t size = 256;
  if (*pszBuf == nullptr) {
    *pszBuf = static_cast<char *>(std::malloc(size));
    if (*pszBuf == nullptr) return ERR_OUT_OF_MEMORY;
  } else {
    size = *pcbAlloc;
  }
  int rc;
  do {
    // Each pass formats the arguments afresh from the first one.
    va_list again;
    va_copy(again, ap);
    rc = format_step(pszBuf, &size, pllLen, szFormat, again);
    va_end(again);
  } while (rc == 1);
  if (pcbAlloc != nullptr) *pcbAlloc = size;
  return rc;
}

}  // namespace quon
