#include <quoncore/file.h>
#include <quoncore/info.h>
#include <quoncore/str.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "internal/raii.hpp"
#include "conf/detail/shared_tmp.hpp"

QUON_UNIT("conf_info_copy_key_val_to_tmp");

namespace {

bool write_all(int fd, const char *p, size_t n) noexcept {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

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

  // A fresh name per writer (O_EXCL inside mkostemp): a file or link planted
  // under the temporary name is never opened, and two processes copying the
  // same key never write into one file.
  char uniqueName[sizeof tmpName + 7];
  if (QLIBCStrSnprintf(uniqueName, sizeof uniqueName, "%s.XXXXXX", tmpName) < 0) return -1;
  quon::UniqueFd fd(::mkostemp(uniqueName, O_CLOEXEC));
  if (!fd) {
    QUON_LOG(LOG_ERR, "failed to create/truncate file %s", uniqueName);
    return -1;
  }
  bool renamed = false;
  quon::ScopeExit removeTemp([&] {
    if (!renamed) ::unlink(uniqueName);
  });

  // Mirrors are read by every user's processes, as before.
  (void)::fchmod(fd.get(), 0644);
  if (!write_all(fd.get(), value, std::strlen(value)) || ::fsync(fd.get()) != 0) {
    QUON_LOG(LOG_ERR, "failed to write %s to file %s", value, uniqueName);
    return -1;
  }
  if (fd.close() != 0) {
    QUON_LOG(LOG_ERR, "failed to write %s to file %s", value, uniqueName);
    return -1;
  }
  // rename replaces whatever holds the final name (a planted link included)
  // without following it; readers see the old mirror or the new one.
  if (::rename(uniqueName, finalName) != 0) {
    QUON_LOG(LOG_ERR, "failed to rename %s to %s", uniqueName, finalName);
    return -1;
  }
  renamed = true;
  return 0;
}
