// The comparison both collating units share: each side to UTF-16 (and to its
// full upper-case form for the caseless order), then the root collator.
#pragma once

#include <quoncore/unicode.h>
#include <unicode/ucol.h>
#include <unicode/utf8.h>

#include <cstring>

#include "unicode/detail/unicode_text.hpp"

namespace quon::uni {

// One side of a comparison in the form the collator is given.
class CollationKeyText {
 public:
  // 0 or the ERR_* code.
  int prepare(const char *s, bool caseless) noexcept {
    int32_t u = 0;
    int rc = utf8_to_utf16(s, std::strlen(s), text_, &u);
    if (rc != 0 || !caseless) return rc;
    int32_t k = 0;
    rc = upper_utf16(text_.data(), u, upper_, &k);
    upper_used_ = rc == 0;
    return rc;
  }
  const UChar *data() const noexcept { return upper_used_ ? upper_.data() : text_.data(); }

 private:
  U16Buf text_, upper_;
  bool upper_used_ = false;
};

// -1, 0, 1 for a collator's less, equal, greater.
inline int three_way(UCollationResult r) noexcept {
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// Whether n bytes of s are UTF-8 that ICU's conversion to UTF-16 accepts
// (no ill-formed or truncated sequence, no encoded surrogate).
inline bool converts_to_utf16(const char *s, int32_t n) noexcept {
  const auto *p = reinterpret_cast<const uint8_t *>(s);
  for (int32_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

// The order of a and b under coll: -1, 0, 1, or -2 with *err set.
inline int compare_utf8(UCollator *coll, const char *a, const char *b, bool caseless, int *err) noexcept {
  const size_t na = std::strlen(a), nb = std::strlen(b);
  if (!caseless && na < INT32_MAX && nb < INT32_MAX) {
    // The collator reads UTF-8 itself and stops at the first difference;
    // its order is that of the converted texts. Converting both sides first
    // would only find the ill-formed ones, which the check finds cheaper.
    if (!converts_to_utf16(a, static_cast<int32_t>(na)) || !converts_to_utf16(b, static_cast<int32_t>(nb))) {
      *err = ERR_UNICODE;
      return -2;
    }
    UErrorCode st = U_ZERO_ERROR;
    const UCollationResult r =
        ucol_strcollUTF8(coll, a, static_cast<int32_t>(na), b, static_cast<int32_t>(nb), &st);
    if (U_FAILURE(st)) {
      *err = ERR_UNICODE;
      return -2;
    }
    return three_way(r);
  }
  CollationKeyText left, right;
  int rc = left.prepare(a, caseless);
  if (rc == 0) rc = right.prepare(b, caseless);
  if (rc != 0) {
    *err = rc;
    return -2;
  }
  return three_way(ucol_strcoll(coll, left.data(), -1, right.data(), -1));
}

}  // namespace quon::uni
