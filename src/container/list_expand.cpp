#include <quoncore/container.h>

#include <cstdlib>
#include <cstring>

#include "internal/checked.hpp"
#include "internal/error.hpp"
#include "internal/szlist.hpp"

QUON_UNIT("list_expand");

using namespace quon::szlist;

extern "C" QUON_API SzList *QLIBCISzListExpand(SzList *pList) {
  QUON_REQUIRE(pList != nullptr, nullptr);
  int size;
  if (quon::mul_overflows(pList->nSize, 2, &size)) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  auto *grown = static_cast<SzList *>(std::malloc(static_cast<size_t>(size)));
  if (grown == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  init(grown, size);
  grown->nItem = pList->nItem;
  grown->fMode = pList->fMode;
  // Re-pack only live texts, in slot order: dead bytes go with the old block.
  for (int i = 0; i < pList->nItem; ++i) {
    const char *text = pList->pszItem[i];
    if (text == pList->pszEmpty) {
      grown->pszItem[i] = grown->pszEmpty;
      grown->nFree -= kSlot;
      continue;
    }
    size_t len = std::strlen(text);
    int64_t cost = text_cost(grown, len);
    grown->pszItem[i] = store_text(grown, text, len, cost);
    grown->nFree -= static_cast<int>(kSlot + cost);
  }
  std::free(pList);
  return grown;
}
