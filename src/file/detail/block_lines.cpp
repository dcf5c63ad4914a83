#include "file/detail/block_lines.hpp"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

namespace quon {

namespace {
// One read fills this much at first; a longer line doubles it.
constexpr size_t kBlock = 64 * 1024;
}  // namespace

BlockLines::~BlockLines() { std::free(buf_); }

bool BlockLines::fill() noexcept {
  // The unfinished line after the last whole one moves to the front.
  const size_t keep = end_ - begin_;
  if (begin_ > 0 && keep > 0) std::memmove(buf_, buf_ + begin_, keep);
  begin_ = stop_ = 0;
  end_ = keep;
  for (;;) {
    if (eof_) {
      stop_ = end_;
      return end_ > 0;
    }
    if (end_ == cap_) {
      const size_t cap = cap_ == 0 ? kBlock : 2 * cap_;
      char *bigger = cap < cap_ ? nullptr : static_cast<char *>(std::realloc(buf_, cap));
      if (bigger == nullptr) {
        errno_ = ENOMEM;
        return false;
      }
      buf_ = bigger;
      cap_ = cap;
    }
    const ssize_t n = ::read(fd_, buf_ + end_, cap_ - end_);
    if (n < 0) {
      if (errno == EINTR) continue;
      errno_ = errno != 0 ? errno : EIO;
      return false;
    }
    if (n == 0) {
      eof_ = true;
      continue;
    }
    // Only the new bytes can hold a line feed: the kept ones are one line.
    const void *nl = ::memrchr(buf_ + end_, '\n', static_cast<size_t>(n));
    end_ += static_cast<size_t>(n);
    if (nl != nullptr) {
      stop_ = static_cast<size_t>(static_cast<const char *>(nl) - buf_) + 1;
      return true;
    }
  }
}

}  // namespace quon
