/*
 * Sets up a forked child's descriptors, and waits for children in the parent. Where /dev/null
 * cannot be opened the streams can be closed instead, and where close_range fails descriptors are
 * closed one by one. A KeepChildReapable must live from before the child can end until wait_for
 * returns, or the kernel may discard the status.
 */
#include "proc/detail/child.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quon {
namespace child {

bool null_stdio(bool in, bool out, bool err) noexcept {
  const int fd = ::open("/dev/null", O_RDWR);
  if (fd < 0) return false;
  if (in) ::dup2(fd, 0);
  if (out) ::dup2(fd, 1);
  if (err) ::dup2(fd, 2);
  // If a standard descriptor was closed, open may itself return 0, 1 or 2.
  if (fd > 2) ::close(fd);
  return true;
}

void null_or_closed_stdio(bool in, bool out, bool err) noexcept {
  if (null_stdio(in, out, err)) return;
  if (in) ::close(0);
  if (out) ::close(1);
  if (err) ::close(2);
}

void close_fds_from(int first) noexcept {
  if (::syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) return;
  close_fds_up_to_limit(first);
}

void close_fds_up_to_limit(int first) noexcept {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = first; fd < limit; ++fd) ::close(static_cast<int>(fd));
}

bool hand_on(int fd, int target) noexcept {
  if (fd != target) return ::dup2(fd, target) >= 0;  // dup2 leaves close-on-exec off
  // dup2 onto the same number changes nothing, so the flag is cleared here.
  const int fl = ::fcntl(fd, F_GETFD);
  return fl >= 0 && ::fcntl(fd, F_SETFD, fl & ~FD_CLOEXEC) == 0;
}

}  // namespace child

pid_t wait_for(pid_t pid, int *status) noexcept {
  pid_t r;
  do {
    r = ::waitpid(pid, status, 0);
  } while (r < 0 && errno == EINTR);
  return r;
}

KeepChildReapable::KeepChildReapable() noexcept {
  struct sigaction act {};
  if (::sigaction(SIGCHLD, nullptr, &act) != 0) return;
  // Under SIG_IGN the kernel discards child statuses whatever this flag says.
  if ((act.sa_flags & SA_NOCLDWAIT) == 0 || act.sa_handler == SIG_IGN) return;
  act.sa_flags &= ~SA_NOCLDWAIT;
  cleared_ = ::sigaction(SIGCHLD, &act, nullptr) == 0;
}

KeepChildReapable::~KeepChildReapable() {
  if (!cleared_) return;
  const int saved = errno;
  struct sigaction act {};
  if (::sigaction(SIGCHLD, nullptr, &act) == 0) {
    act.sa_flags |= SA_NOCLDWAIT;
    ::sigaction(SIGCHLD, &act, nullptr);
  }
  errno = saved;
}

}  // namespace quon
