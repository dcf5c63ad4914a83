#include "file/detail/proc_locks.hpp"

#include <quoncore/common.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "internal/heap_buf.hpp"

namespace quon::proc_locks {

LockLine parse_line(char *line) noexcept {
  LockLine out;
  const char *fields[6] = {};
  int n = 0;
  char *save = nullptr;
  for (char *tok = ::strtok_r(line, " \t\n", &save); tok != nullptr && n < 6;
       tok = ::strtok_r(nullptr, " \t\n", &save)) {
    if (n == 1 && std::strcmp(tok, "->") == 0) continue;
    fields[n++] = tok;
  }
  if (n < 6) return out;
  char *end = nullptr;
  out.pid = std::strtol(fields[4], &end, 10);
  // The kernel prints the device numbers in hex with at least two digits;
  // a busy machine has more than 255 anonymous devices, so no width limit.
  if (end == fields[4] || std::sscanf(fields[5], "%x:%x:%ju", &out.major, &out.minor, &out.inode) != 3)
    return out;
  out.ok = true;
  return out;
}

int read_all(int fd, MallocPtr<char> &out, size_t &len) noexcept {
  // The kernel hands the list out a record at a time by position; while
  // other processes take and drop locks, records shift between reads, so
  // many small reads (a stream whose buffer could not be allocated reads a
  // byte at a time) could skip the very line asked about.
  HeapBuf<char> buf;
  len = 0;
  out.reset();
  if (!buf.reserve(64 * 1024)) return ERR_OUT_OF_MEMORY;
  for (;;) {
    if (buf.capacity() - len < 2 && !buf.reserve(buf.capacity() * 2)) return ERR_OUT_OF_MEMORY;
    const ssize_t n = ::read(fd, buf.data() + len, buf.capacity() - len - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERR_READ_FAILED;
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  buf.data()[len] = '\0';
  out.reset(buf.release());
  return 0;
}

}  // namespace quon::proc_locks
