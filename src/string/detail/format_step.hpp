// The growing formatter shared by QLIBCStrGet and QLIBCStrGetEx.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace quon {

// Formats into *pszBuf (a fresh 256-byte block when NULL, else one of
// *pcbAlloc bytes, which the caller has checked is not 0), growing it until
// the text fits; *pcbAlloc (if given) gets the final size, *pllLen (if given)
// the formatter's length. An outcome: 0, ERR_FORMAT_FAILED or
// ERR_OUT_OF_MEMORY; after a failure the buffer has been released and
// *pszBuf is NULL.
int format_alloc(char **pszBuf, size_t *pcbAlloc, int64_t *pllLen, const char *szFormat,
                 va_list ap) noexcept;

}  // namespace quon
