#include "sem/detail/sem_control.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/sem.h>
#include <sys/stat.h>
#include <syslog.h>

#include <cerrno>

namespace quon::sem {

int open_control_file(const char *path) noexcept {
  // O_NONBLOCK only keeps a planted FIFO from stalling the open; a regular
  // file ignores it.
  constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  UniqueFd fd(::open(path, kFlags | O_CREAT, 0666));
  if (!fd && errno == EACCES) fd.reset(::open(path, kFlags));
  if (!fd) return -1;
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return -1;
  if (!S_ISREG(st.st_mode)) {
    errno = EINVAL;
    return -1;
  }
  return fd.release();
}

ControlLock::ControlLock() noexcept : fd_(open_control_file(kControlPath)) {
  if (fd_) {
    int rc;
    do {
      rc = ::flock(fd_.get(), LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    held_ = rc == 0;
  }
  if (!held_) {
    // This message carries no unit or line by design of the log format.
    const int saved = errno;
    syslog(LOG_ERR, "enter critical section fail: %m");
    fd_.reset();
    errno = saved;
  }
}

ControlLock::~ControlLock() {
  const int saved = errno;
  if (held_) ::flock(fd_.get(), LOCK_UN);
  fd_.reset();  // closed on every path, also when the release failed
  errno = saved;
}

int op(int id, unsigned short num, short delta, short flags) noexcept {
  sembuf b{num, delta, flags};
  return ::semop(id, &b, 1);
}

}  // namespace quon::sem
