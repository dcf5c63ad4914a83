// The two comparisons under the root collator: the plain one hands checked
// UTF-8 to the collator, the caseless one each side's full upper-case form
// in UTF-16.
#pragma once

#include <quoncore/unicode.h>
#include <unicode/ucol.h>

#include <atomic>
#include <climits>
#include <cstring>

#include "unicode/detail/unicode_text.hpp"
#include "unicode/detail/utf8_check.hpp"

namespace quon::uni {

// One side of the caseless comparison: its upper-case form in UTF-16.
class UpperText {
 public:
  // 0 or the ERR_* code.
  int prepare(const char *s) noexcept {
    int32_t u = 0, k = 0;
    const int rc = utf8_to_utf16(s, std::strlen(s), text_, &u);
    return rc != 0 ? rc : upper_utf16(text_.data(), u, upper_, &k);
  }
  const UChar *data() const noexcept { return upper_.data(); }

 private:
  U16Buf text_, upper_;
};

// The system collator, opening it on first use (QLIBCUnicodeIOpenCollator
// records the failure). Once open, reading the published pointer is all a
// comparison pays.
inline UCollator *system_collator() noexcept {
  UCollator *coll = std::atomic_ref<UCollator *>(pucollSysCollator).load(std::memory_order_acquire);
  return coll != nullptr ? coll : QLIBCUnicodeIOpenCollator();
}

// -1, 0, 1 for a collator's less, equal, greater.
inline int three_way(UCollationResult r) noexcept {
  return r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
}

// The plain order of a and b under coll: -1, 0, 1, or -2 with *err set.
// The collator reads UTF-8 itself and stops at the first difference; its
// order is that of the converted texts. Converting both sides first would
// only find the ill-formed ones, which the check finds cheaper.
inline int collate_utf8(UCollator *coll, const char *a, const char *b, int *err) noexcept {
  const size_t na = std::strlen(a), nb = std::strlen(b);
  if (na >= INT32_MAX || nb >= INT32_MAX) {
    // Beyond every length ICU takes (converting it would need more).
    *err = ERR_OUT_OF_MEMORY;
    return -2;
  }
  if (!both_utf8_well_formed(a, na, b, nb)) {
    *err = ERR_UNICODE;
    return -2;
  }
  // Both are terminated: the collator's loop for terminated texts walks the
  // common beginning cheaper than the one for given lengths.
  UErrorCode st = U_ZERO_ERROR;
  const UCollationResult r = ucol_strcollUTF8(coll, a, -1, b, -1, &st);
  if (U_FAILURE(st)) {
    *err = ERR_UNICODE;
    return -2;
  }
  return three_way(r);
}

// The caseless order of a and b under coll: that of their full upper-case
// forms. -1, 0, 1, or -2 with *err set.
inline int collate_upper(UCollator *coll, const char *a, const char *b, int *err) noexcept {
  UpperText left, right;
  int rc = left.prepare(a);
  if (rc == 0) rc = right.prepare(b);
  if (rc != 0) {
    *err = rc;
    return -2;
  }
  return three_way(ucol_strcoll(coll, left.data(), -1, right.data(), -1));
}

}  // namespace quon::uni
