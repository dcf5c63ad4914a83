/*
 * Reads back the modification time that QLIBCBdbFileSyncTimeSet recorded under a file name,
 * without looking at the file itself.
 */
#include <quoncore/store.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "bdb/detail/sync_time.hpp"

QUON_UNIT("bdb_file_sync_time_get");

extern "C" QUON_API int QLIBCBdbFileSyncTimeGet(BdbHandle *pDb, const char *szFileName,
                                                int64_t *ptimeSync) {
  QUON_CHECK_ARG(((void *)0) != pDb, -1);
  QUON_CHECK_ARG(((void *)0) != szFileName, -1);
  QUON_CHECK_ARG(NULL != ptimeSync, -1);
  char key[quon::synctime::kFileKeyMax];
  const int n = QLIBCStrSnprintf(key, sizeof key, quon::synctime::kFileKeyFormat, szFileName);
  if (n < 0) return -1;
  void *buf = nullptr;
  size_t cb = 0;
  // The terminating NUL counts as part of the key, as it does when the record is written; without
  // it the lookup would miss.
  if (QLIBCBdbGet(pDb, key, static_cast<size_t>(n) + 1, &buf, &cb) != 0) return -1;
  quon::MallocPtr<void> stamp(buf);
  // A value of another length is refused before the fixed-size copy.
  if (cb != quon::synctime::kStampLen) {
    QUON_SET_ERR(ERR_READ_FAILED);
    return -1;
  }
  std::memcpy(ptimeSync, stamp.get(), sizeof *ptimeSync);
  return 0;
}
