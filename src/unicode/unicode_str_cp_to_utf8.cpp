/*
 * Converts zero-terminated code-page text to UTF-8 by way of UTF-16, the form ICU converters work
 * to and from. Both steps write to scratch buffers; the caller's buffer is handed over only after
 * both have succeeded. Page 0 needs no converter and goes straight to the output.
 */
#include <quoncore/unicode.h>

#include <cstring>

#include "unicode/detail/convertor_cache.hpp"
#include "internal/outcome.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_str_cp_to_utf8");

extern "C" QUON_API int QLIBCUnicodeStrCPToUTF8(unsigned int uCodePage, const char *szIn, char *szOut,
                                                int cbOut) {
  QUON_REQUIRE(szIn != nullptr, -1);
  QUON_REQUIRE(!quon::uni::bad_output(szOut, cbOut), -1);
  const size_t n = std::strlen(szIn);
  if (uCodePage == 0) {
    int L = 0;
    if (const int o = quon::uni::deliver_source(szIn, n, szOut, cbOut, &L)) QUON_FAIL_WITH(o, -1);
    return L;
  }
  UConverter *conv = QLIBCUnicodeIOpenConvertor(uCodePage);
  if (conv == nullptr) return -1;

  quon::uni::U16Buf text;
  quon::uni::U8Buf out;
  int32_t cap = 0, u = 0, L = 0;
  // Room is asked for at two units per input byte; a refused size ends as ERR_OUT_OF_MEMORY.
  int rc = quon::uni::capacity_for(n, 2, &cap) ? 0 : ERR_OUT_OF_MEMORY;
  if (rc == 0) rc = quon::uni::codepage_to_utf16(uCodePage, conv, szIn, -1, cap, text, &u);
  if (rc == 0) rc = quon::uni::utf16_to_utf8(text.data(), u, out, &L);
  if (rc != 0) {
    QUON_SET_ERR(rc);
    return -1;
  }
  return quon::uni::deliver(out.data(), L, szOut, cbOut);
}
