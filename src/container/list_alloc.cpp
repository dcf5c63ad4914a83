/*
 * Creates an empty list in a single malloc block.
 */
#include <quoncore/container.h>

#include <cstdlib>

#include "internal/error.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_alloc");

extern "C" QUON_API SzList *QLIBCSzListAlloc(int cbSize) {
  // Negative and small sizes become kMinSize before the cast to size_t, where a negative would
  // turn huge.
  int size = cbSize < quon::szlist::kMinSize ? quon::szlist::kMinSize : cbSize;
  auto *list = static_cast<SzList *>(std::malloc(static_cast<size_t>(size)));
  if (list == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  quon::szlist::init(list, size);
  return list;
}
