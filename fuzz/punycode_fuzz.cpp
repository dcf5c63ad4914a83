// Punycode from outside. An even first byte: the rest is UTF-16 text (host
// order, up to a zero unit) that the library encodes into buffers of exactly
// the needed size and one unit less, and that ICU's decoder gives back. An
// odd first byte: the rest is Punycode text (one byte a unit) that ICU
// decodes; whatever it accepts, the library encodes to text that decodes to
// the same string again.
#include <quoncore.h>
#include <unicode/utypes.h>

#include <cstdlib>
#include <cstring>
#include <vector>

// ICU's RFC 3492 coder has no public header.
U_CAPI int32_t u_strToPunycode(const UChar *src, int32_t srcLength, UChar *dest, int32_t destCapacity,
                               const UBool *caseFlags, UErrorCode *pErrorCode);
U_CAPI int32_t u_strFromPunycode(const UChar *src, int32_t srcLength, UChar *dest, int32_t destCapacity,
                                 UBool *caseFlags, UErrorCode *pErrorCode);

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// The library's encoding of a terminated string, checked against ICU's own
// measure of it; false when the text cannot be encoded.
bool encode(const std::vector<UChar> &src, std::vector<UChar> *out) {
  UErrorCode st = U_ZERO_ERROR;
  const int32_t need = u_strToPunycode(src.data(), -1, nullptr, 0, nullptr, &st);
  // Measuring gives an overflow, or for the empty text no room for the zero.
  const bool encodable = st == U_BUFFER_OVERFLOW_ERROR || st == U_STRING_NOT_TERMINATED_WARNING;
  std::vector<UChar> exact(static_cast<size_t>(encodable ? need : 0) + 1, 0xFFFF);
  const int n = QLIBCUnicodeStrUTF16ToPunycode(src.data(), exact.data(), static_cast<int>(exact.size()));
  if (!encodable) {
    // Lone surrogates are bad input; ICU's length limit is its own failure.
    const int err = QLIBCErrGet();
    check(n == -1);
    check(st == U_INVALID_CHAR_FOUND ? err == ERR_BAD_PARAMETER : (err == ERR_UNICODE || err == ERR_SYSTEM));
    return false;
  }
  check(n == need && exact[static_cast<size_t>(need)] == 0);
  if (need > 0) {
    // Filling the buffer without room for the zero unit is a failure.
    std::vector<UChar> tight(static_cast<size_t>(need));
    check(QLIBCUnicodeStrUTF16ToPunycode(src.data(), tight.data(), need) == -1);
    check(QLIBCErrGet() == ERR_BUFFER_TOO_SMALL);
  }
  exact.resize(static_cast<size_t>(need));
  *out = exact;
  return true;
}

// ICU's decoding of `len` units; false when ICU refuses the text.
bool decode(const UChar *src, int32_t len, std::vector<UChar> *out) {
  static const UChar kEmpty = 0;
  if (len == 0) src = &kEmpty;  // ICU refuses a NULL source even when empty
  UErrorCode st = U_ZERO_ERROR;
  const int32_t need = u_strFromPunycode(src, len, nullptr, 0, nullptr, &st);
  if (st != U_BUFFER_OVERFLOW_ERROR && st != U_STRING_NOT_TERMINATED_WARNING) return false;
  out->assign(static_cast<size_t>(need) + 1, 0);
  st = U_ZERO_ERROR;
  u_strFromPunycode(src, len, out->data(), need + 1, nullptr, &st);
  check(U_SUCCESS(st));
  out->resize(static_cast<size_t>(need));
  return true;
}

// Units up to the first zero unit, terminated, in a buffer of exactly that size.
std::vector<UChar> terminated(const UChar *units, size_t n) {
  std::vector<UChar> v;
  for (size_t i = 0; i < n && units[i] != 0; ++i) v.push_back(units[i]);
  v.push_back(0);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  std::vector<UChar> units;
  if ((data[0] & 1) == 0) {
    std::vector<UChar> raw((size - 1) / 2);
    if (!raw.empty()) std::memcpy(raw.data(), data + 1, raw.size() * sizeof(UChar));
    units = terminated(raw.data(), raw.size());
  } else {
    std::vector<UChar> text;
    for (size_t i = 1; i < size; ++i) text.push_back(data[i]);
    std::vector<UChar> decoded;
    if (!decode(text.data(), static_cast<int32_t>(text.size()), &decoded)) return 0;
    units = terminated(decoded.data(), decoded.size());
  }
  std::vector<UChar> encoded, back;
  if (!encode(units, &encoded)) return 0;
  check(decode(encoded.data(), static_cast<int32_t>(encoded.size()), &back));
  units.pop_back();
  check(back == units);
  return 0;
}
