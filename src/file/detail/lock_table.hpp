// The named-lock machinery behind the lock units: the per-thread table, the
// process-wide record of the lock file descriptors behind it, the lock files
// themselves, the child-after-fork handler (registered at load) and the
// retry loop of every timed lock.
#pragma once

#include <quoncore/file.h>

#include <cstdint>
#include <cstdio>

namespace quon::locks {

// The calling thread's table: QUON_LOCK_TABLE_ENTRIES entries and the end
// entry (uBit 0).
QuonLockEntry *table() noexcept;

// Opens a lock file for holding a lock: read-only, never through a symbolic
// link, plain files only, not close-on-exec (the library's own children
// close it explicitly). The calling thread's table is released when the
// thread ends. NULL with errno set.
std::FILE *open_lock_stream(const char *path) noexcept;

// The lock files the directory open for reading as dir lists as plain files,
// from one read of it: bit i stands for table entry i. An entry it cannot
// vouch for (missing, listed as another type, or of a type the file system
// does not report) has its bit clear and must be looked at by name.
std::uint32_t listed_plain_files(int dir) noexcept;

// Makes every table entry whose bit is clear in listed exist as a plain file
// in dir (O_PATH is enough), creating it 0444 if the name is free; a link or
// anything else holding the name is never followed or reused. An outcome: 0,
// or ERR_OPEN_FAILED (entries after the failing one are left alone).
int ensure_lock_files(int dir, std::uint32_t listed) noexcept;

// What QLIBCILockCheckDir does: ensure_lock_files over the lock directory,
// from one listing of it where it can be read. While the directory keeps
// the identity and times the thread's last complete check saw (every lock
// file listed as a plain file, the times older than the check), one status
// call of it stands for the listing. An outcome: 0, or ERR_OPEN_FAILED (no
// lock directory, or a lock file that cannot be made).
int check_lock_files() noexcept;

// Whether the thread's last check was answered from, or left, a
// remembered directory (the lock files then need no type check when
// opened).
bool lock_dir_remembered() noexcept;

// Closes a table stream and forgets its descriptor. 0, or EOF like fclose.
int close_lock_stream(std::FILE *stream) noexcept;

// Hands a locked by-file descriptor (opened close-on-exec) to the caller:
// recorded, so the library's own children close it before they execute a
// program, then no longer close-on-exec, so a program the caller starts
// itself inherits it. When the record is full it stays close-on-exec.
void hand_out_by_file_lock(int fd) noexcept;

// Forgets a by-file descriptor and closes it. 0, or -1 like close.
int close_by_file_lock(int fd) noexcept;

// Opens a caller's file for a by-file lock: read-write, non-blocking,
// created 0644 if missing, through a final symbolic link except where the
// protected-links rule forbids it (a link in a world-writable sticky
// directory owned by neither the caller nor the directory's owner: EACCES).
// The descriptor is close-on-exec until hand_out_by_file_lock gives it to
// the caller. -1 with errno set.
int open_file_for_lock(const char *path) noexcept;

// What QUONFileLockPath opens: a directory read-only (no other open of one
// is possible), an existing file that refuses writing read-only (flock needs
// no write access), anything else as open_file_for_lock does. The same
// links rule throughout. -1 with errno set.
int open_path_for_lock(const char *path) noexcept;

// Applies op (LOCK_SH, LOCK_EX or LOCK_UN) to fd within a limit in
// milliseconds: -1 waits in flock as long as it takes (signals resumed),
// 0 allows one attempt, more retries every 50 ms until the limit, any other
// negative value allows none. 0, or the errno of the last attempt
// (EWOULDBLOCK when the limit ran out).
int flock_within_ms(int fd, int op, int milliseconds) noexcept;

// Takes the named locks of wanted with op (already checked) as
// QLIBCFileLock does, retrying within a limit in units of 10 ms (unlimited:
// no limit). 0 when all are held; ERR_LOCK_FAILED, ERR_OUT_OF_MEMORY, or
// kRecorded when the lock files' check recorded its own code. The thread then
// holds exactly what it held before.
int take_named(unsigned wanted, unsigned op, long long limitUnits, bool unlimited) noexcept;

// The operations the flag word may carry in its low four bits.
constexpr bool is_lock_operation(unsigned op) noexcept {
  return op == 1 || op == 2 || op == 5 || op == 6;
}
constexpr bool is_exclusive(unsigned op) noexcept { return (op & QUON_LOCK_EX) != 0; }

// 50 ms, resumed after signals.
void sleep_poll_interval() noexcept;

// Repeats attempt() the way every timed lock here does: the limit is
// seconds x 100 units of 10 ms, attempts are 50 ms apart, 0 allows one
// attempt, -1 means no limit and any other negative value allows none.
// Stops as soon as an attempt returns true (done, one way or the other);
// false when the limit ran out first.
template <class Attempt>
bool retry_for_units(long long limit, bool unlimited, Attempt &&attempt) {
  long long elapsed = 0;
  for (;;) {
    if (elapsed > limit && !unlimited) return false;
    if (attempt()) return true;
    if (limit == 0) return false;
    sleep_poll_interval();
    elapsed += 5;
  }
}
template <class Attempt>
bool retry_within(int seconds, Attempt &&attempt) {
  return retry_for_units(static_cast<long long>(seconds) * 100, seconds == -1, attempt);
}
// The same with the limit in milliseconds (-1: none), rounded up to 10 ms.
constexpr long long ms_to_units(int milliseconds) noexcept {
  return milliseconds < 0 ? milliseconds : (static_cast<long long>(milliseconds) + 9) / 10;
}

}  // namespace quon::locks
