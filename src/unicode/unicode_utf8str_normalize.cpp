#include <quoncore/unicode.h>

#include <unicode/unorm2.h>

#include <cstring>

#include "internal/error.hpp"
#include "unicode/detail/unicode_text.hpp"

QUON_UNIT("unicode_utf8str_normalize");

extern "C" QUON_API int QLIBCUnicodeUTF8StrNormalize(const char *szIn, char *szOut, int cbOut) {
  QUON_CHECK_ARG(((void *)0) != szIn, -1);
  QUON_CHECK_ARG(((void *)0) != szOut, -1);
  QUON_CHECK_ARG(0 < cbOut, -1);
  if (szIn[0] == '\0') {
    szOut[0] = '\0';
    return 0;
  }
  const size_t n = std::strlen(szIn);
  int32_t cap = 0, u = 0, v = 0, L = 0;
  quon::uni::U16Buf text, nfc;
  // UTF-8 never takes fewer bytes than UTF-16 takes units: n+1 suffices.
  // The scratch buffers need no zero fill: ICU's lengths bound every read.
  if (!quon::uni::capacity_for(n, 1, &cap) || !text.reserve(static_cast<size_t>(cap))) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  UErrorCode st = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), cap, &u, szIn, -1, &st);
  const UNormalizer2 *norm = U_SUCCESS(st) ? unorm2_getNFCInstance(&st) : nullptr;
  if (U_SUCCESS(st)) {
    if (!quon::uni::capacity_for(static_cast<size_t>(u), 3, &cap) || !nfc.reserve(static_cast<size_t>(cap))) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    v = unorm2_normalize(norm, text.data(), u, nfc.data(), cap, &st);
  }
  if (U_SUCCESS(st)) {
    // The last byte stays zero, so the result is terminated even when it
    // fills everything before it.
    std::memset(szOut, 0, static_cast<size_t>(cbOut));
    u_strToUTF8(szOut, cbOut - 1, &L, nfc.data(), v, &st);
  }
  if (U_FAILURE(st)) {
    // Ill-formed input and a too small output keep codes of their own.
    int code = quon::uni::icu_error_code(st);
    if (code == ERR_UNICODE) QUON_LOG(LOG_ERR, "Unknown error %d", static_cast<int>(st));
    QUON_SET_ERR(code);
    return -1;
  }
  return 0;
}
