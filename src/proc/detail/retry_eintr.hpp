// The interrupted-call wrappers: at most three attempts while a signal
// interrupts the call; the caller's errno is left as it was.
#pragma once

#include <cerrno>

namespace quon {

template <class R, class Call, class Failed>
R retry_eintr(Call call, Failed failed) noexcept {
  const int saved = errno;
  R r{};
  for (int attempt = 0; attempt < 3; ++attempt) {
    errno = 0;
    r = call();
    if (!failed(r) || errno != EINTR) break;
  }
  errno = saved;
  return r;
}

}  // namespace quon
