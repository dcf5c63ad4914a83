// The appliance kernel's extended status and creation-time system calls,
// with a stand-in built on statx for kernels that lack them.
#pragma once

#include <quoncore/file.h>

#include <cstdint>

namespace quon::xstat {

// The kernel's call numbers.
enum class Call : long { kPath = 819, kFd = 820, kPathNoFollow = 821 };

// How system calls are made: the real entry by default; a unit test puts a
// fake kernel here. Returns the previous entry.
using SyscallFn = long (*)(long nr, long a1, long a2, long a3);
SyscallFn set_syscall(SyscallFn fn) noexcept;

// The kernel's extended status call (path for kPath and kPathNoFollow, fd
// for kFd). Where the kernel has no such call (ENOSYS), the record is built
// from statx as the kernel would build it: the standard fields only when
// QUONST_STAT is asked, the creation time when QUONST_CRTIME is asked and
// the file system keeps one (else 0), an empty attribute word, and a caseless
// look-up by scanning directories (ASCII letters). 0, or -1 with errno.
int call(Call which, const char *path, int fd, unsigned req, QuonExtStat *st) noexcept;

// The kernel's creation-time call. Nothing else can set a creation time, so
// ENOSYS stands on a kernel without it. 0, or -1 with errno.
int set_create_time(const char *path, const struct timespec *t) noexcept;

// 0, -1 and a 32-bit -1 mean "no time".
constexpr bool valid_seconds(int64_t s) noexcept {
  return s != 0 && s != -1 && s != INT64_C(0xFFFFFFFF);
}

// The earliest of the record's access, modification and change times,
// falling back to the earlier of the latter two when that one is no time.
struct timespec earliest_time(const struct stat &st) noexcept;

// The shared steps of the extended status operations: the call, the
// attribute word's clean-up and the creation-time fallback. An outcome:
// 0, or ERR_READ_FAILED.
int stat_operation(Call which, const char *path, int fd, unsigned req, QuonExtStat *st) noexcept;

}  // namespace quon::xstat
