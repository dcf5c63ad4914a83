// ICU, loaded at the first Unicode call (see internal/lazy_library.hpp): the
// forwarding definitions of exactly the ICU functions the library calls.
// The headers rename each function to its versioned link name, and so do
// these definitions and the names looked up.
//
// Without ICU every function fails as ICU reports a failure: a status of
// U_FILE_ACCESS_ERROR (ICU's own answer for missing data) and an empty
// result, so the units record ERR_OPEN_FAILED (collator, converter) or
// ERR_UNICODE (conversions).
#define U_EXPORT  // hidden like every other definition of the library

#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/uvernum.h>

#include "internal/lazy_library.hpp"

// ICU exports its RFC 3492 encoder without a public header.
U_CAPI int32_t u_strToPunycode(const UChar *src, int32_t srcLength, UChar *dest, int32_t destCapacity,
                               const UBool *caseFlags, UErrorCode *pErrorCode);

namespace {

// Each enumerator is the position of its function in kCommonNames and the index a forwarder hands
// to QUON_DEP_FN, so both lists must keep the same order: kCnvOpen is 9, and kCommonNames[9] names
// ucnv_open. Two swapped entries would still compile, but a call would then go through a pointer
// of the wrong function type. New entries go before kCommonCount, which sizes the arrays.
enum Common : size_t {
  kCountChar32, kStrFromUTF8, kStrToPunycode, kStrToUTF8, kStrToUpper, kCnvClone, kCnvClose,
  kCnvFromUChars, kCnvGetMaxCharSize, kCnvOpen, kCnvReset, kCnvToUChars, kNFCInstance, kNormalize,
  kCommonCount
};
// An entry too many does not compile, but one too few does, leaving a null name at the end.
constexpr const char *kCommonNames[kCommonCount] = {
    QUON_DEP_NAME(u_countChar32),   QUON_DEP_NAME(u_strFromUTF8),       QUON_DEP_NAME(u_strToPunycode),
    QUON_DEP_NAME(u_strToUTF8),     QUON_DEP_NAME(u_strToUpper),        QUON_DEP_NAME(ucnv_clone),
    QUON_DEP_NAME(ucnv_close),      QUON_DEP_NAME(ucnv_fromUChars),     QUON_DEP_NAME(ucnv_getMaxCharSize),
    QUON_DEP_NAME(ucnv_open),       QUON_DEP_NAME(ucnv_reset),          QUON_DEP_NAME(ucnv_toUChars),
    QUON_DEP_NAME(unorm2_getNFCInstance), QUON_DEP_NAME(unorm2_normalize)};
void *g_commonSlots[kCommonCount];
// U_ICU_VERSION_SHORT is a string literal that joins the one before it: headers of ICU 74 give
// "libicuuc.so.74". Library and function names thus carry the same major version, the one compiled
// against.
quon::dep::Library g_common("libicuuc.so." U_ICU_VERSION_SHORT, kCommonNames, g_commonSlots, kCommonCount);

// Collation lives in a second ICU library with its own names and slots, so these indexes are valid
// only with g_i18n, never with g_common.
enum I18n : size_t { kColClose, kColOpen, kColStrcoll, kColStrcollUTF8, kI18nCount };
constexpr const char *kI18nNames[kI18nCount] = {QUON_DEP_NAME(ucol_close), QUON_DEP_NAME(ucol_open),
                                                QUON_DEP_NAME(ucol_strcoll), QUON_DEP_NAME(ucol_strcollUTF8)};
void *g_i18nSlots[kI18nCount];
quon::dep::Library g_i18n("libicui18n.so." U_ICU_VERSION_SHORT, kI18nNames, g_i18nSlots, kI18nCount);

// The failure of a call that could not be made, in ICU's terms.
void unavailable(UErrorCode *status) noexcept {
  // A failure already in the status is kept, so the first error is the one reported. Warnings
  // count as success in ICU and are overwritten.
  if (status != nullptr && U_SUCCESS(*status)) *status = U_FILE_ACCESS_ERROR;
}

}  // namespace

// There is no status to set here, so the 0 of a failed lookup looks the same as the count of an
// empty text.
U_CAPI int32_t u_countChar32(const UChar *s, int32_t length) {
  auto *f = QUON_DEP_FN(g_common, kCountChar32, u_countChar32);
  return f != nullptr ? f(s, length) : 0;
}

U_CAPI UChar *u_strFromUTF8(UChar *dest, int32_t destCapacity, int32_t *pDestLength, const char *src,
                            int32_t srcLength, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kStrFromUTF8, u_strFromUTF8);
  if (f != nullptr) return f(dest, destCapacity, pDestLength, src, srcLength, pErrorCode);
  // *pDestLength is left unwritten on this path, so callers must test the status before they use
  // the length.
  unavailable(pErrorCode);
  return nullptr;
}

U_CAPI int32_t u_strToPunycode(const UChar *src, int32_t srcLength, UChar *dest, int32_t destCapacity,
                               const UBool *caseFlags, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kStrToPunycode, u_strToPunycode);
  if (f != nullptr) return f(src, srcLength, dest, destCapacity, caseFlags, pErrorCode);
  unavailable(pErrorCode);
  return 0;
}

U_CAPI char *u_strToUTF8(char *dest, int32_t destCapacity, int32_t *pDestLength, const UChar *src,
                         int32_t srcLength, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kStrToUTF8, u_strToUTF8);
  if (f != nullptr) return f(dest, destCapacity, pDestLength, src, srcLength, pErrorCode);
  unavailable(pErrorCode);
  return nullptr;
}

U_CAPI int32_t u_strToUpper(UChar *dest, int32_t destCapacity, const UChar *src, int32_t srcLength,
                            const char *locale, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kStrToUpper, u_strToUpper);
  if (f != nullptr) return f(dest, destCapacity, src, srcLength, locale, pErrorCode);
  // upper_utf16 grows its buffer only on an overflow or a missing terminator, so this status ends
  // it with ERR_UNICODE and no second attempt.
  unavailable(pErrorCode);
  return 0;
}

U_CAPI UConverter *ucnv_clone(const UConverter *cnv, UErrorCode *status) {
  auto *f = QUON_DEP_FN(g_common, kCnvClone, ucnv_clone);
  if (f != nullptr) return f(cnv, status);
  // ConvertorLease keeps the null as its converter, and codepage_to_utf16 then returns
  // ERR_OUT_OF_MEMORY without converting.
  unavailable(status);
  return nullptr;
}

U_CAPI void ucnv_close(UConverter *converter) {
  // Only a converter ICU made can reach here, so ICU is loaded.
  if (auto *f = QUON_DEP_FN(g_common, kCnvClose, ucnv_close)) f(converter);
}

U_CAPI int32_t ucnv_fromUChars(UConverter *cnv, char *dest, int32_t destCapacity, const UChar *src,
                               int32_t srcLength, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kCnvFromUChars, ucnv_fromUChars);
  if (f != nullptr) return f(cnv, dest, destCapacity, src, srcLength, pErrorCode);
  unavailable(pErrorCode);
  return 0;
}

U_CAPI int8_t ucnv_getMaxCharSize(const UConverter *converter) {
  auto *f = QUON_DEP_FN(g_common, kCnvGetMaxCharSize, ucnv_getMaxCharSize);
  // With no status to report through, the fallback is one byte per character, which keeps a size
  // multiplied by it from becoming zero.
  return f != nullptr ? f(converter) : 1;
}

U_CAPI UConverter *ucnv_open(const char *converterName, UErrorCode *err) {
  auto *f = QUON_DEP_FN(g_common, kCnvOpen, ucnv_open);
  if (f != nullptr) return f(converterName, err);
  // open_named_convertor sees this as a name that did not open and goes on to its fallbacks:
  // "quon_mac_hebrew" makes three attempts before giving NULL, and the cache slot stays empty.
  unavailable(err);
  return nullptr;
}

U_CAPI void ucnv_reset(UConverter *converter) {
  if (auto *f = QUON_DEP_FN(g_common, kCnvReset, ucnv_reset)) f(converter);
}

U_CAPI int32_t ucnv_toUChars(UConverter *cnv, UChar *dest, int32_t destCapacity, const char *src,
                             int32_t srcLength, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kCnvToUChars, ucnv_toUChars);
  if (f != nullptr) return f(cnv, dest, destCapacity, src, srcLength, pErrorCode);
  // codepage_to_utf16 stores the 0 as its unit count, but the failed status makes it return
  // ERR_UNICODE.
  unavailable(pErrorCode);
  return 0;
}

// The normalizer returned is a shared instance owned by ICU, so callers must not close it.
U_CAPI const UNormalizer2 *unorm2_getNFCInstance(UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kNFCInstance, unorm2_getNFCInstance);
  if (f != nullptr) return f(pErrorCode);
  unavailable(pErrorCode);
  return nullptr;
}

U_CAPI int32_t unorm2_normalize(const UNormalizer2 *norm2, const UChar *src, int32_t length, UChar *dest,
                                int32_t capacity, UErrorCode *pErrorCode) {
  auto *f = QUON_DEP_FN(g_common, kNormalize, unorm2_normalize);
  if (f != nullptr) return f(norm2, src, length, dest, capacity, pErrorCode);
  unavailable(pErrorCode);
  return 0;
}

U_CAPI void ucol_close(UCollator *coll) {
  if (auto *f = QUON_DEP_FN(g_i18n, kColClose, ucol_close)) f(coll);
}

U_CAPI UCollator *ucol_open(const char *loc, UErrorCode *status) {
  auto *f = QUON_DEP_FN(g_i18n, kColOpen, ucol_open);
  if (f != nullptr) return f(loc, status);
  unavailable(status);
  return nullptr;
}

U_CAPI UCollationResult ucol_strcoll(const UCollator *coll, const UChar *source, int32_t sourceLength,
                                     const UChar *target, int32_t targetLength) {
  // Only reached with a collator ICU made, so ICU is loaded.
  auto *f = QUON_DEP_FN(g_i18n, kColStrcoll, ucol_strcoll);
  // three_way turns UCOL_EQUAL into 0, which a caller cannot tell from a real match, as this
  // function has no status.
  return f != nullptr ? f(coll, source, sourceLength, target, targetLength) : UCOL_EQUAL;
}

U_CAPI UCollationResult ucol_strcollUTF8(const UCollator *coll, const char *source, int32_t sourceLength,
                                         const char *target, int32_t targetLength, UErrorCode *status) {
  auto *f = QUON_DEP_FN(g_i18n, kColStrcollUTF8, ucol_strcollUTF8);
  if (f != nullptr) return f(coll, source, sourceLength, target, targetLength, status);
  // Here the status does tell them apart: collate_utf8 tests it before the result and returns -2
  // with ERR_UNICODE, so the UCOL_EQUAL below is not taken for a match.
  unavailable(status);
  return UCOL_EQUAL;
}
