// The kernel's list of file locks (/proc/locks), as the lock-holder log
// reads it: one record a line, "1: FLOCK ADVISORY WRITE 1234 00:2d:5678 0
// EOF" (the holder's pid, then major:minor:inode of the locked file, the
// device numbers in hex). Text from outside: fuzzed (fuzz/proc_locks_fuzz.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/raii.hpp"

namespace quon::proc_locks {

struct LockLine {
  long pid = -1;
  unsigned major = 0, minor = 0;
  uintmax_t inode = 0;
  bool ok = false;  // the line held a pid and a device:inode where they belong
};

// One line without its line feed, cut up in place. A "->" in the second
// field marks a waiting request and is skipped, so the fields after it keep
// their positions.
LockLine parse_line(char *line) noexcept;

// The whole list from fd, NUL-terminated in out (len bytes before the NUL),
// read with as few and as large reads as it takes. An outcome: 0,
// ERR_OUT_OF_MEMORY or ERR_READ_FAILED (a read that broke off is not a list
// without holders).
int read_all(int fd, MallocPtr<char> &out, size_t &len) noexcept;

// fn(record) for each line of a terminated list that parse_line accepts, in
// order; the list is cut up in place.
template <class Fn>
void each_lock(char *list, Fn &&fn) {
  char *save = nullptr;
  for (char *line = ::strtok_r(list, "\n", &save); line != nullptr;
       line = ::strtok_r(nullptr, "\n", &save)) {
    const LockLine l = parse_line(line);
    if (l.ok) fn(l);
  }
}

}  // namespace quon::proc_locks
