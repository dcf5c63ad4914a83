#include <quoncore/unicode.h>

#include <unicode/utypes.h>

#include "internal/error.hpp"

// ICU exports its RFC 3492 encoder without a public header; this is its
// interface as the library defines it.
U_CAPI int32_t u_strToPunycode(const UChar *src, int32_t srcLength, UChar *dest, int32_t destCapacity,
                               const UBool *caseFlags, UErrorCode *pErrorCode);

QUON_UNIT("unicode_str_utf16_to_punycode");

namespace {

int error_of(UErrorCode st) {
  switch (st) {
    case U_ILLEGAL_ARGUMENT_ERROR:
    case U_INVALID_CHAR_FOUND:
      return ERR_BAD_PARAMETER;
    case U_INTERNAL_PROGRAM_ERROR:
      return ERR_SYSTEM;
    case U_INDEX_OUTOFBOUNDS_ERROR:
    case U_BUFFER_OVERFLOW_ERROR:
    case U_STRING_NOT_TERMINATED_WARNING:  // no room for the zero unit
      return ERR_BUFFER_TOO_SMALL;
    default:
      return ERR_UNICODE;
  }
}

}  // namespace

extern "C" QUON_API int QLIBCUnicodeStrUTF16ToPunycode(const UChar *pusIn, UChar *pusOut, int cchOut) {
  UErrorCode st = U_ZERO_ERROR;
  int32_t len = u_strToPunycode(pusIn, -1, pusOut, cchOut, nullptr, &st);
  if (st != U_ZERO_ERROR) {
    QUON_SET_ERR(error_of(st));
    return -1;
  }
  return len;
}
