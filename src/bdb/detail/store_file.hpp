// How a store file is read, copied and replaced.
//
// A writing handle works on a private copy beside the store; its close syncs
// the copy and renames it over the store, so the store's path only ever
// names a complete file: the one the last successful close left. Readers open
// the store itself. A file found in a bad format is removed only while the
// store's directory is locked shared, and only if the path still names that
// same file; a writer renames its copy into place while holding the same
// lock exclusively. The lock is on the directory, not on the store, because
// the rename puts a new file at the path: a lock on the old file would not
// stop a reader that judged the old file from removing the new one.
//
// Helpers return an errno value (0 for success); the calling unit maps it to
// its error code and records it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/stat.h>
#include <sys/types.h>

#include "bdb/detail/db185.h"
#include "internal/raii.hpp"

namespace quon::store {

// Files the verifier passed, or this process wrote, named by what changes
// whenever their bytes can have changed: device, inode, size, modification
// time. Repeated opens of such a file skip the check.
bool known_sound(const struct stat &st) noexcept;
void remember_sound(const struct stat &st) noexcept;

// flock on the directory holding `path`. An unreadable directory cannot be
// locked: lock() then returns its errno and the holder decides.
class DirLock {
 public:
  int lock(const char *path, int how) noexcept;
  int fd() const noexcept { return fd_.get(); }

 private:
  UniqueFd fd_;
};

// Removes `path` if it still names the regular file `found` (device and
// inode), deciding under the directory lock held shared.
enum class Removal { kRemoved, kReplaced, kKept };
Removal remove_if_still(const char *path, const struct stat &found) noexcept;

// Reads exactly `size` bytes from the start of fd into a new block; EAGAIN
// when the file turns out shorter (it changed under the reader).
int read_whole(int fd, size_t size, MallocPtr<unsigned char> &out) noexcept;
int write_whole(int fd, const unsigned char *bytes, size_t size) noexcept;
// Copies `size` bytes from the start of one file to the start of another
// inside the kernel where it can (EAGAIN when the source is shorter).
int copy_whole(int from, int to, size_t size) noexcept;

// Creates the private copy "<store>.XXXXXX" beside the store, open for
// reading and writing, with `mode` (the umask applies).
int create_copy(const char *store, mode_t mode, MallocPtr<char> &name, UniqueFd &fd) noexcept;

// The copy goes into place: rename under the exclusive directory lock, then
// the directory is synced so that the new name survives a power cut. The
// copy's own bytes must already be synced.
int replace_store(const char *copy, const char *store) noexcept;

// Releases an engine handle whose write-back failed: the engine keeps all of
// its memory after a failed sync, so its descriptor is pointed at a memory
// file that takes the pages, and the engine's close can then free everything.
// The copy is untouched by this.
void release_failed_engine(DB *db) noexcept;

}  // namespace quon::store
