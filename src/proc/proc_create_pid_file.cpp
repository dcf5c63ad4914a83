#include <quoncore/proc.h>
#include <quoncore/str.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_create_pid_file");

namespace {

bool write_all(int fd, const char *p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

}  // namespace

extern "C" QUON_API int QLIBCProcPidFileCreate(const char *szPidFile) {
  QUON_REQUIRE(szPidFile != nullptr && *szPidFile != '\0', -1);
  char text[32];
  const int len = QLIBCStrSnprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  if (len < 0) return -1;

  // Written beside the target and renamed over it: a reader sees the old id
  // or the new one, never an empty or half-written file, and a symbolic
  // link planted at the path is replaced rather than followed.
  const size_t pathLen = std::strlen(szPidFile);
  quon::MallocPtr<char> tmp(static_cast<char *>(std::malloc(pathLen + 8)));
  if (!tmp) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  std::memcpy(tmp.get(), szPidFile, pathLen);
  std::memcpy(tmp.get() + pathLen, ".XXXXXX", 8);
  quon::UniqueFd fd(::mkostemp(tmp.get(), O_CLOEXEC));
  if (!fd) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::ScopeExit removeTemp([&] { ::unlink(tmp.get()); });
  if (::fchmod(fd.get(), 0644) != 0 || !write_all(fd.get(), text, static_cast<size_t>(len)) ||
      ::fsync(fd.get()) != 0 || fd.close() != 0) {
    QUON_SET_ERR(ERR_WRITE_FAILED);
    return -1;
  }
  if (::rename(tmp.get(), szPidFile) != 0) {
    QUON_SET_ERR(ERR_RENAME_FAILED);
    return -1;
  }
  removeTemp.dismiss();
  return 0;
}
