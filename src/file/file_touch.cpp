#include <quoncore/file.h>

#include <cerrno>
#include <fcntl.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("file_touch");

extern "C" QUON_API int QLIBCFileTouch(const char *szPath) {
  if (szPath == nullptr) {
    QUON_LOG(LOG_ERR, "Bad parameters");
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  if (QLIBCFileExist(szPath) == 1) return 0;  // its times stay as they are
  // O_EXCL: never create through a planted link, never truncate a file that
  // another process created since the check (it counts as touched).
  quon::UniqueFd fd(::open(szPath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd && !(errno == EEXIST && QLIBCFileExist(szPath) == 1)) {
    QUON_LOG(LOG_ERR, "file exist: %s, errno=%m", szPath);
    return -1;
  }
  return 0;
}
