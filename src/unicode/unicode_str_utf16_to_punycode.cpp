#include <quoncore/unicode.h>

#include <unicode/utypes.h>

#include "internal/error.hpp"
#include "unicode/detail/unicode_text.hpp"

// ICU exports its RFC 3492 encoder without a public header; this is its
// interface as the library defines it.
U_CAPI int32_t u_strToPunycode(const UChar *src, int32_t srcLength, UChar *dest, int32_t destCapacity,
                               const UBool *caseFlags, UErrorCode *pErrorCode);

QUON_UNIT("unicode_str_utf16_to_punycode");

extern "C" QUON_API int QLIBCUnicodeStrUTF16ToPunycode(const UChar *pusIn, UChar *pusOut, int cchOut) {
  UErrorCode st = U_ZERO_ERROR;
  int32_t len = u_strToPunycode(pusIn, -1, pusOut, cchOut, nullptr, &st);
  if (st != U_ZERO_ERROR) {
    // A result without room for its zero unit is too small an output too.
    const bool tooSmall = st == U_INDEX_OUTOFBOUNDS_ERROR || st == U_STRING_NOT_TERMINATED_WARNING;
    QUON_SET_ERR(tooSmall ? ERR_BUFFER_TOO_SMALL : quon::uni::icu_error_code(st));
    return -1;
  }
  return len;
}
