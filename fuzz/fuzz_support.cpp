/*
 * Turns one fuzz input into a path backed by a memfd, or into two strings cut at a NUL.
 */
#include "fuzz_support.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace quon_fuzz {

MemFile::MemFile(const uint8_t *data, size_t size) {
  fd_ = memfd_create("quon-fuzz", MFD_CLOEXEC);
  if (fd_ < 0) return;
  size_t done = 0;
  // A write may be short, so each pass resumes at done; a failure puts fd_ back to -1, which ok()
  // reports.
  while (done < size) {
    ssize_t n = write(fd_, data + done, size - done);
    if (n <= 0) {
      close(fd_);
      fd_ = -1;
      return;
    }
    done += static_cast<size_t>(n);
  }
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

MemFile::~MemFile() {
  if (fd_ >= 0) close(fd_);
}

Split split(const uint8_t *data, size_t size, size_t cut) {
  const auto *nul = static_cast<const uint8_t *>(std::memchr(data, 0, size));
  // Without a NUL, 20 bytes at cut 16 give 16 and 4; "ab\0cd" gives "ab" and "cd".
  size_t at = nul != nullptr ? static_cast<size_t>(nul - data) : (size < cut ? size : cut);
  Split s;
  s.head.assign(reinterpret_cast<const char *>(data), at);
  size_t rest = nul != nullptr ? at + 1 : at;
  s.tail.assign(reinterpret_cast<const char *>(data) + rest, size - rest);
  return s;
}

}  // namespace quon_fuzz
