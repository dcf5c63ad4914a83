#include "container/detail/szlist.hpp"

#include <quoncore/unicode.h>

#include <climits>

namespace quon::szlist {

bool grow_for(SzList **pp, int64_t slotBytes, size_t len, int64_t *cost) noexcept {
  // The header and live slots alone already bound what any block can hold;
  // refuse up front rather than doubling towards a block that cannot exist.
  int64_t floor = static_cast<int64_t>(kHeader) + static_cast<int64_t>(kSlot) * (*pp)->nItem;
  if (len > static_cast<size_t>(INT_MAX) || slotBytes > INT_MAX ||
      floor + slotBytes + static_cast<int64_t>(len) + 2 > INT_MAX)
    return false;
  for (;;) {
    *cost = text_cost(*pp, len);
    if ((*pp)->nFree >= slotBytes + *cost) return true;
    SzList *grown = QLIBCISzListExpand(*pp);
    if (grown == nullptr) return false;
    *pp = grown;
  }
}

int compare(bool caseless, const char *a, const char *b) noexcept {
  return caseless ? QLIBCUnicodeUTF8StrCaseCmp(a, b) : std::strcmp(a, b);
}

}  // namespace quon::szlist
