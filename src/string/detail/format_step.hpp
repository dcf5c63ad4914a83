// The formatting step shared by QLIBCStrGet and QLIBCStrGetEx.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace quon {

// Formats into *pszBuf of *pcbAlloc bytes. 0 done, 1 grown (format again),
// -1 failed (after a format or memory failure the buffer is released and
// NULL stored; after a parameter failure nothing is touched).
int format_step(char **pszBuf, size_t *pcbAlloc, int64_t *pllLen, const char *szFormat,
                va_list ap) noexcept;

// The loop of the two get functions; 256-byte start for a NULL buffer.
char *format_alloc(char *szBuf, size_t *pcbAlloc, int64_t *pllLen, const char *szFormat,
                   va_list ap) noexcept;

}  // namespace quon
