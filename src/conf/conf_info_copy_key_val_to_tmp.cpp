#include <quoncore/file.h>
#include <quoncore/info.h>
#include <quoncore/str.h>

#include <cstring>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "internal/replace_file.hpp"
#include "conf/detail/shared_tmp.hpp"

QUON_UNIT("conf_info_copy_key_val_to_tmp");

extern "C" QUON_API int QLIBCInfoCopyKeyValToTmp(const char *szKey) {
  QUON_REQUIRE(szKey != nullptr, -1);
  // The key names a file directly under /tmp: never a path of its own.
  QUON_REQUIRE(quon::tmp_component_ok(szKey), -1);

  char tmpName[64];
  char finalName[64];
  if (QLIBCStrSnprintf(tmpName, sizeof tmpName, "/tmp/%s.tmp", szKey) < 0) return -1;
  if (QLIBCStrSnprintf(finalName, sizeof finalName, "/tmp/%s", szKey) < 0) return -1;

  char value[64] = {};
  if (QLIBCFileGetKeyValue(quon::kCurrentInfoFile, szKey, value, sizeof value, 0) <= 0) return -1;

  // Replaced whole under a fresh temporary (never a name another user could
  // have planted a file or link under): two processes copying the same key
  // never write into one file, and the rename replaces whatever holds the
  // final name (a planted link included) without following it; readers see
  // the old mirror or the new one. Mirrors are read by every user's
  // processes, as before.
  quon::Replacement mirror(finalName);
  if (mirror.create(quon::NewFile::with_mode(0644)) != 0) {
    QUON_LOG(LOG_ERR, "failed to create/truncate file %s", tmpName);
    return -1;
  }
  if (mirror.write(value, std::strlen(value)) != 0) {
    QUON_LOG(LOG_ERR, "failed to write %s to file %s", value, tmpName);
    return -1;
  }
  if (const int e = mirror.commit()) {
    if (e == ERR_RENAME_FAILED)
      QUON_LOG(LOG_ERR, "failed to rename %s to %s", tmpName, finalName);
    else
      QUON_LOG(LOG_ERR, "failed to write %s to file %s", value, tmpName);
    return -1;
  }
  return 0;
}
