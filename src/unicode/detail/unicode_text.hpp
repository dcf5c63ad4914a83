// The steps the Unicode units share: UTF-8 <-> UTF-16 through ICU into
// buffers sized by the fixed rules (2n+1 units, 6u+1 bytes), the
// upper-casing with one regrowth, and the copy-if-fits delivery.
//
// Steps return 0 or the ERR_* code for the calling unit to record, so the
// error names the unit the caller called.
#pragma once

#include <quoncore/common.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/heap_buf.hpp"

namespace quon::uni {

// A scratch buffer that lives on the stack while the text is short and on
// the heap beyond that; the sizes handed to ICU are the rule's either way.
template <class T, size_t N>
class ScratchBuf {
 public:
  ScratchBuf() noexcept = default;
  ScratchBuf(const ScratchBuf &) = delete;
  ScratchBuf &operator=(const ScratchBuf &) = delete;

  // Room for n elements; the contents do not matter. false: out of memory.
  bool reserve(size_t n) noexcept {
    if (n <= N) return true;
    if (!heap_.reserve(n)) return false;
    data_ = heap_.data();
    return true;
  }
  T *data() noexcept { return data_; }
  const T *data() const noexcept { return data_; }

 private:
  T local_[N];
  HeapBuf<T> heap_;
  T *data_ = local_;
};

using U16Buf = ScratchBuf<UChar, 256>;
using U8Buf = ScratchBuf<char, 512>;

// mul*n+1 as an ICU capacity; false when it does not fit one (no buffer of
// that size can be made, which the units report as out of memory).
inline bool capacity_for(size_t n, int32_t mul, int32_t *cap) noexcept {
  size_t m;
  if (__builtin_mul_overflow(n, static_cast<size_t>(mul), &m) || m >= static_cast<size_t>(INT32_MAX))
    return false;
  *cap = static_cast<int32_t>(m + 1);
  return true;
}

// Step: n bytes of UTF-8 (NUL-terminated at n) into 2n+1 units.
inline int utf8_to_utf16(const char *s, size_t n, U16Buf &out, int32_t *units) noexcept {
  int32_t cap;
  if (!capacity_for(n, 2, &cap) || !out.reserve(static_cast<size_t>(cap))) return ERR_OUT_OF_MEMORY;
  UErrorCode st = U_ZERO_ERROR;
  u_strFromUTF8(out.data(), cap, units, s, -1, &st);
  return U_FAILURE(st) ? ERR_UNICODE : 0;
}

// Step: u units of UTF-16 into 6u+1 bytes of UTF-8.
inline int utf16_to_utf8(const UChar *s, int32_t u, U8Buf &out, int32_t *bytes) noexcept {
  int32_t cap;
  if (!capacity_for(static_cast<size_t>(u), 6, &cap) || !out.reserve(static_cast<size_t>(cap)))
    return ERR_OUT_OF_MEMORY;
  UErrorCode st = U_ZERO_ERROR;
  u_strToUTF8(out.data(), cap, bytes, s, u, &st);
  return U_FAILURE(st) ? ERR_UNICODE : 0;
}

// Root-locale full upper-casing into dst of cap units. When the result does
// not fit, grow(k+1) must return a buffer of k+1 units (or NULL: out of
// memory) and the mapping runs once more into it. Gives the length in *k.
template <class Grow>
int upper_utf16(const UChar *src, UChar *dst, int32_t cap, Grow &&grow, int32_t *k) noexcept {
  UErrorCode st = U_ZERO_ERROR;
  int32_t need = u_strToUpper(dst, cap, src, -1, "", &st);
  // A result that fills the buffer exactly has no terminating zero unit;
  // every reader of the result expects one, so it grows like one that did
  // not fit.
  if (U_SUCCESS(st) && st != U_STRING_NOT_TERMINATED_WARNING) {
    *k = need;
    return 0;
  }
  if (st != U_BUFFER_OVERFLOW_ERROR && st != U_STRING_NOT_TERMINATED_WARNING) return ERR_UNICODE;
  if (cap > need || need == INT32_MAX) return ERR_UNICODE;
  UChar *bigger = grow(need + 1);
  if (bigger == nullptr) return ERR_OUT_OF_MEMORY;
  st = U_ZERO_ERROR;
  need = u_strToUpper(bigger, need + 1, src, -1, "", &st);
  if (U_FAILURE(st)) return ERR_UNICODE;
  *k = need;
  return 0;
}

// Upper-casing into a scratch buffer of 2u+1 units (growing if needed).
inline int upper_utf16(const UChar *src, int32_t u, U16Buf &out, int32_t *k) noexcept {
  int32_t cap;
  if (!capacity_for(static_cast<size_t>(u), 2, &cap) || !out.reserve(static_cast<size_t>(cap)))
    return ERR_OUT_OF_MEMORY;
  return upper_utf16(
      src, out.data(), cap,
      [&](int32_t units) -> UChar * {
        return out.reserve(static_cast<size_t>(units)) ? out.data() : nullptr;
      },
      k);
}

// The ICU statuses that keep codes of their own where a unit reports ICU's
// reason (normalisation, Punycode): bad input, ICU's internal fault, a too
// small output; everything else is a failed conversion.
inline int icu_error_code(UErrorCode st) noexcept {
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

// The argument fault of the copy-if-fits rule.
inline bool bad_output(const char *szOut, int cbOut) noexcept {
  return cbOut < 0 || (cbOut > 0 && szOut == nullptr);
}

// Copy-if-fits delivery of a result of L bytes; returns L. The whole result
// is copied (a UTF-16 result holds zero bytes that a string copy would cut).
inline int deliver(const char *result, int32_t L, char *szOut, int cbOut) noexcept {
  if (cbOut == 0) return L;
  if (L < cbOut) {
    std::memmove(szOut, result, static_cast<size_t>(L));
    szOut[L] = '\0';
  } else {
    szOut[0] = '\0';
  }
  return L;
}

// Step: delivery of the source itself (the UTF-8 code page needs no
// conversion), its length in *L; ERR_OUT_OF_MEMORY when that length is no
// interface size.
inline int deliver_source(const char *s, size_t n, char *szOut, int cbOut, int *L) noexcept {
  if (n >= static_cast<size_t>(INT32_MAX)) return ERR_OUT_OF_MEMORY;
  *L = deliver(s, static_cast<int32_t>(n), szOut, cbOut);
  return 0;
}

}  // namespace quon::uni
