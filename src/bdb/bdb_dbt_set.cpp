/*
 * Points a DBT at the caller's bytes without copying them, so they must outlive its use.
 */
#include <quoncore/store.h>

#include "bdb/detail/db185.h"
#include "internal/error.hpp"

QUON_UNIT("bdb_dbt_set");

extern "C" QUON_API int QLIBCDBTSet(void *pVoidDbt, void *pData, size_t cbData) {
  QUON_REQUIRE(pVoidDbt != nullptr && pData != nullptr, -1);
  DBT *dbt = static_cast<DBT *>(pVoidDbt);
  dbt->data = pData;
  dbt->size = cbData;
  return 0;
}
