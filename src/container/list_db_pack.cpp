#include <quoncore/container.h>

#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "container/detail/list_db.hpp"

QUON_UNIT("list_db_pack");

extern "C" QUON_API void *QLIBCListDBPack(const SzList *pList, int cbSize) {
  QUON_REQUIRE(pList != nullptr && cbSize != 0, nullptr);
  // Any other size would copy past the block or cut it short of the texts
  // its slots point at.
  QUON_REQUIRE(cbSize == pList->nSize, nullptr);
  auto *copy = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(cbSize)));
  if (copy == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::memcpy(copy, pList, static_cast<size_t>(cbSize));
  quon::listdb::shift_pointers(copy, pList->nItem, 0 - reinterpret_cast<uintptr_t>(pList));
  return copy;
}
