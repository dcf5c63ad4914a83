#include <quoncore/container.h>

#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "container/detail/list_db.hpp"
#include "container/detail/szlist.hpp"

QUON_UNIT("list_db_unpack");

namespace {

// Whether the record is a list block that the list operations can work on:
// the length its header gives, the space accounting, and every pointer
// inside the block, the texts ending at the block's final 0.
bool well_formed(const unsigned char *rec, int cb) noexcept {
  if (cb < quon::szlist::kHeader) return false;
  SzList head;
  std::memcpy(&head, rec, sizeof head);
  if (head.nSize != cb || head.nItem < 0 || head.nFree < 0) return false;
  if (head.fMode != 0 && !quon::szlist::is_sorted_mode(head.fMode)) return false;
  const int64_t size = cb;
  const int64_t slotsEnd = quon::szlist::kHeader + int64_t{quon::szlist::kSlot} * head.nItem;
  const int64_t pool = quon::listdb::read_distance(rec, quon::listdb::kEndofFreeAt);
  if (slotsEnd + head.nFree != pool || pool > size) return false;
  if (quon::listdb::read_distance(rec, quon::listdb::kEmptyAt) != size - 1 || rec[size - 1] != 0)
    return false;
  for (int i = 0; i < head.nItem; ++i) {
    const int64_t at = quon::listdb::read_distance(
        rec, quon::listdb::kSlotsAt + sizeof(char *) * static_cast<size_t>(i));
    if (at != size - 1 && (at < pool || at >= size)) return false;
  }
  return true;
}

}  // namespace

extern "C" QUON_API SzList *QLIBCListDBUnpack(const void *pPacked, int cbPacked) {
  QUON_REQUIRE(pPacked != nullptr && cbPacked > 0, nullptr);
  const auto *rec = static_cast<const unsigned char *>(pPacked);
  // A damaged or foreign record must not become a list whose pointers lead
  // outside its block.
  if (!well_formed(rec, cbPacked)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return nullptr;
  }
  auto *block = static_cast<unsigned char *>(std::malloc(static_cast<size_t>(cbPacked)));
  if (block == nullptr) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  std::memcpy(block, rec, static_cast<size_t>(cbPacked));
  auto *list = reinterpret_cast<SzList *>(block);
  quon::listdb::shift_pointers(block, list->nItem, reinterpret_cast<uintptr_t>(block));
  return list;
}
