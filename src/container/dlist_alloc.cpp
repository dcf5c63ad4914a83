#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"

QUON_UNIT("dlist_alloc");

extern "C" QUON_API DList *QLIBCDListAlloc(DListCopyFn pfnCopy, DListFreeFn pfnFree) {
  // Copies the list makes are its own, so it must be able to release them.
  QUON_REQUIRE(pfnCopy == nullptr || pfnFree != nullptr, nullptr);
  auto *list = static_cast<DList *>(std::calloc(1, sizeof(DList)));
  if (list == nullptr) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return nullptr;
  }
  list->pfnCopy = pfnCopy;
  list->pfnFree = pfnFree;
  return list;
}
