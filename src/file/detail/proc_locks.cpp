#include "file/detail/proc_locks.hpp"

#include <quoncore/common.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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
  size_t cap = 64 * 1024;
  len = 0;
  out.reset(static_cast<char *>(std::malloc(cap)));
  if (!out) return ERR_OUT_OF_MEMORY;
  for (;;) {
    if (cap - len < 2) {
      char *grown = static_cast<char *>(std::realloc(out.get(), cap * 2));
      if (grown == nullptr) return ERR_OUT_OF_MEMORY;
      out.release();
      out.reset(grown);
      cap *= 2;
    }
    const ssize_t n = ::read(fd, out.get() + len, cap - len - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERR_READ_FAILED;
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  out.get()[len] = '\0';
  return 0;
}

}  // namespace quon::proc_locks
