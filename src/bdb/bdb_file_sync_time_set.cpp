#include <quoncore/store.h>
#include <quoncore/str.h>

#include <cstdint>
#include <cstring>
#include <sys/stat.h>

#include "internal/error.hpp"
#include "bdb/detail/sync_time.hpp"

QUON_UNIT("bdb_file_sync_time_set");

extern "C" QUON_API int QLIBCBdbFileSyncTimeSet(BdbHandle *pDb, const char *szFileName) {
  QUON_CHECK_ARG(((void *)0) != pDb, -1);
  QUON_CHECK_ARG(NULL != szFileName, -1);
  // The prefix, the name and the NUL must fit the key; checked before the
  // file system is asked anything.
  if (std::strlen(szFileName) + 17 > quon::synctime::kFileKeyMax) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return -1;
  }
  struct stat st {};
  if (stat(szFileName, &st) != 0 || st.st_nlink == 0) {
    QUON_SET_ERR(ERR_STAT_FAILED);
    return -1;
  }
  char key[quon::synctime::kFileKeyMax];
  const int n = QLIBCStrSnprintf(key, sizeof key, quon::synctime::kFileKeyFormat, szFileName);
  if (n < 0) return -1;
  const int64_t mtime = st.st_mtime;
  return QLIBCBdbSet(pDb, key, static_cast<size_t>(n) + 1, &mtime, sizeof mtime) == 0 ? 0 : -1;
}
