/*
 * Copies an engine record into the caller's buffer, resized first to fit, either as raw bytes or
 * through the record transform.
 */
#include <quoncore/store.h>
#include <quoncore/str.h>

#include <cstring>

#include "bdb/detail/db185.h"
#include "internal/error.hpp"

QUON_UNIT("bdb_dbt_copyout");

extern "C" QUON_API int QLIBCDBTCopyOut(const void *pVoidDbt, void **ppBuf, size_t *pcbBuf,
                                        int fDecode) {
  QUON_REQUIRE(pVoidDbt != nullptr && ppBuf != nullptr && pcbBuf != nullptr, -1);
  QUON_REQUIRE(fDecode == 0 || fDecode == 1, -1);
  const DBT *src = static_cast<const DBT *>(pVoidDbt);
  QUON_REQUIRE(src->data != nullptr || src->size == 0, -1);

  if (QLIBCCheckAndRealloc(ppBuf, pcbBuf, src->size) != 0) {
    QUON_LOG(LOG_ERR, "QLIBCCheckAndRealloc failed. quonerr=0x%04X", QLIBCErrGet());
    return -1;
  }
  // QLIBCBdbSet stores values through this same call, so one transform both encodes and decodes.
  // It takes *pcbBuf as the room available, which is why the resize comes first.
  if (fDecode == 1) return QLIBCDBTEncode(src, ppBuf, pcbBuf);
  std::memcpy(*ppBuf, src->data, src->size);
  *pcbBuf = src->size;
  return 0;
}
