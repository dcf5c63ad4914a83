#include <quoncore/store.h>

#include <cstring>

#include "bdb/detail/db185.h"
#include "internal/error.hpp"
#include "bdb/detail/record_encoder.hpp"

QUON_UNIT("bdb_dbt_encode");

extern "C" QUON_API int QLIBCDBTEncode(const void *pVoidDbt, void **ppData, size_t *pcbData) {
  QUON_CHECK_ARG(((void *)0) != pVoidDbt, -1);
  QUON_CHECK_ARG(((void *)0) != ppData, -1);
  QUON_CHECK_ARG(NULL != pcbData, -1);
  const DBT *src = static_cast<const DBT *>(pVoidDbt);
  const size_t cbOut = *pcbData;
  if (cbOut < src->size) {
    QUON_LOG(LOG_ERR, "iLen is not enough!!");
    return -1;
  }
  // Only an empty output may go without memory behind it.
  QUON_REQUIRE(*ppData != nullptr || cbOut == 0, -1);
  QUON_REQUIRE(src->data != nullptr || src->size == 0, -1);
  if (!quon::record::ensure_tables()) {
    QUON_LOG(LOG_ERR, "crypt() cannot derive the record key block");
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }

  auto *out = static_cast<unsigned char *>(*ppData);
  const auto *in = static_cast<const unsigned char *>(src->data);
  const size_t n = src->size;
  if (n > 0 && in != out && in < out + n && out < in + n) {
    // Overlapping but not identical: work in place on a moved copy.
    std::memmove(out, in, n);
    in = out;
  }
  // Transform first, then clear the rest: the same result as clearing the
  // whole buffer first, and it lets a caller transform in place.
  quon::record::transform(in, n, out);
  if (cbOut > n) std::memset(out + n, 0, cbOut - n);
  *pcbData = n;
  return 0;
}
