#include <quoncore/unicode.h>

#include <unicode/unorm2.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/unicode_text.hpp"

QUON_UNIT("unicode_utf8str_normalize");

namespace {

// Ill-formed input and a too small output keep codes of their own here.
int error_of(UErrorCode st) {
  switch (st) {
    case U_ILLEGAL_ARGUMENT_ERROR:
    case U_INVALID_CHAR_FOUND:
      return ERR_BAD_PARAMETER;
    case U_INTERNAL_PROGRAM_ERROR:
      return ERR_SYSTEM;
    case U_BUFFER_OVERFLOW_ERROR:
      return ERR_BUFFER_TOO_SMALL;
    default:
      return ERR_UNICODE;
  }
}

}  // namespace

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
  if (!quon::uni::capacity_for(n, 1, &cap) || !text.reserve(static_cast<size_t>(cap))) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  std::memset(text.data(), 0, static_cast<size_t>(cap) * sizeof(UChar));
  UErrorCode st = U_ZERO_ERROR;
  u_strFromUTF8(text.data(), cap, &u, szIn, -1, &st);
  const UNormalizer2 *norm = U_SUCCESS(st) ? unorm2_getNFCInstance(&st) : nullptr;
  if (U_SUCCESS(st)) {
    if (!quon::uni::capacity_for(static_cast<size_t>(u), 3, &cap) || !nfc.reserve(static_cast<size_t>(cap))) {
      QUON_SET_ERR(ERR_OUT_OF_MEMORY);
      return -1;
    }
    std::memset(nfc.data(), 0, static_cast<size_t>(cap) * sizeof(UChar));
    v = unorm2_normalize(norm, text.data(), u, nfc.data(), cap, &st);
  }
  if (U_SUCCESS(st)) {
    // The last byte stays zero, so the result is terminated even when it
    // fills everything before it.
    std::memset(szOut, 0, static_cast<size_t>(cbOut));
    u_strToUTF8(szOut, cbOut - 1, &L, nfc.data(), v, &st);
  }
  if (U_FAILURE(st)) {
    int code = error_of(st);
    if (code == ERR_UNICODE) QUON_LOG(LOG_ERR, "Unknown error %d", static_cast<int>(st));
    QUON_SET_ERR(code);
    return -1;
  }
  return 0;
}
