// The comparison both collating units share: each side to UTF-16 (and to its
// full upper-case form for the caseless order), then the root collator.
#pragma once

#include <quoncore/unicode.h>
#include <unicode/ucol.h>

#include <cstring>

#include "internal/unicode_text.hpp"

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

// The order of a and b under coll: -1, 0, 1, or -2 with *err set.
inline int compare_utf8(UCollator *coll, const char *a, const char *b, bool caseless, int *err) noexcept {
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
