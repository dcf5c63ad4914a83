// How a store file is found, locked, read, copied, set aside and replaced.
//
// Every step acts on the store's directory, opened once, and the store's
// name in it (*at calls): a final symbolic link is followed by hand, one
// hop at a time, and only where the protected-links rule allows it, so that
// the directory and name the rename replaces are those that were checked.
//
// A writing handle works on a private copy, an unnamed temporary of the
// replacement helper (internal/replace_file.hpp) that the engine opens
// through /proc; its close syncs the copy, names it and renames it over the
// store, so the store's path only ever names a complete file (the one the
// last successful close left) and a writer killed on the way leaves no copy
// behind. Writing sessions of one
// store are serialised by a write lock of the open file description
// (F_OFD_SETLK) on the store's file, taken before the copy is made and held
// until the rename is done. Such a lock never meets a flock, so a caller's
// own flock of the store or of its directory does not stop it. The rename
// puts a new file at the path, so a writer that got the lock checks that
// the path still names the locked file, and starts again on the new one
// otherwise. Readers take no lock: they open whatever file the path names,
// which is always a complete store.
//
// Helpers return an errno value (0 for success); the calling unit maps it to
// its error code and records it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "bdb/detail/db185.h"
#include "internal/lock_wait.hpp"
#include "internal/raii.hpp"

namespace quon::store {

// Files the verifier passed, or this process wrote, named by what changes
// whenever their bytes can have changed: device, inode, size, modification
// time. Repeated opens of such a file skip the check.
bool known_sound(const struct stat &st) noexcept;
void remember_sound(const struct stat &st) noexcept;

// Where a store lives: its directory and its name there, after
// the final symbolic links the protected-links rule lets a caller follow.
struct Place {
  UniqueFd dir;
  MallocPtr<char> name;
};

// Finds the place of the store at path. The name need not exist. EACCES
// for a link the protected-links rule refuses, ELOOP after 40 links,
// EISDIR for a path without a final name.
int locate(const char *path, Place &place) noexcept;

// Whether place still names the file behind fd (device and inode), without
// following a link.
bool still_named(const Place &place, int fd) noexcept;

// "/proc/self/fd/N": the path through which the engine, which opens by
// name, opens exactly the file behind fd.
struct FdPath {
  char text[32];
};
FdPath path_of(int fd) noexcept;

// How long a writing open waits for another writing session of the store.
inline constexpr int kWriterWaitMs = 10000;

// Takes the writers' lock on the store file behind fd (open for writing):
// waits while another session holds it, until the deadline, then
// ETIMEDOUT. EDEADLK at once when the calling thread holds it itself
// through another handle (it would wait for itself). On success the lock is
// the thread's until release_writer_lock; it also ends when fd closes.
int take_writer_lock(int fd, const struct stat &st, const Deadline &deadline) noexcept;
void release_writer_lock(int fd, const struct stat &st) noexcept;

// Marks a copy as a live writer's: a write lock of its open file
// description, held until the copy's last descriptor closes (after the
// rename, or with the writer's death). 0 or an errno.
int hold_copy(int fd) noexcept;

// Removes the copies writers killed between naming a copy and renaming it
// left beside the store: names "<name>.XXXXXX" of regular files with the
// store's owner whose lock nobody holds. Only while the caller holds the
// writers' lock of the store the place names: no live writer of it can then
// be between the two steps.
void remove_dead_copies(const Place &place, const struct stat &store) noexcept;

// Gives the file at place (which the caller has checked is the file it
// judged) a new name beside it, "<name>.bad-<UTC time>-<6 letters>", never
// over an existing file. 0 and the new name in newName, or an errno.
int set_aside(const Place &place, MallocPtr<char> &newName) noexcept;

// Reads exactly `size` bytes from the start of fd into a new block; EAGAIN
// when the file turns out shorter (it changed under the reader).
int read_whole(int fd, size_t size, MallocPtr<unsigned char> &out) noexcept;
// Whether two files hold the same bytes (size first). false when either
// cannot be read.
bool same_bytes(int a, int b) noexcept;

// Releases an engine handle whose write-back failed: the engine keeps all of
// its memory after a failed sync, so its descriptor is pointed at a memory
// file that takes the pages, and the engine's close can then free everything.
// The copy is untouched by this.
void release_failed_engine(DB *db) noexcept;

}  // namespace quon::store
