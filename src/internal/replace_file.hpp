// Replacing a file whole: the one way every family changes a file it does
// not write in place (configuration rewrites, pid files, information
// mirrors, the store's write-back).
//
// A Replacement owns the whole span, from opening the file it replaces to
// the directory sync after the rename:
//
//   1. open_old()  the directory is opened once and every later step acts on
//                  it by name (openat, linkat, renameat): the file opened is
//                  the one replaced, wherever the path's other components
//                  lead meanwhile.
//   2. create()    the temporary beside the target, in the same directory so
//                  that the rename stays within one file system. It has no
//                  name (O_TMPFILE) until just before the rename, so a
//                  process killed on the way leaves nothing behind; where
//                  the file system has no unnamed files it is
//                  "<name>.XXXXXX" throughout.
//   3. write()     the new content (or, for a temporary created with the old
//                  bytes, whatever its user writes through fd() or path()).
//   4. commit()    owner, group, mode and extended attributes of the old file
//                  (internal/file_attrs.hpp) or what NewFile says, fsync,
//                  the close checked, the name (linkat), renameat over the
//                  target, the directory synced.
//
// Any failure, and a destruction without commit(), removes the temporary
// and leaves the target exactly as it was: readers and a crash see the old
// file or the new one, whole.
//
// Editors of one file are serialised from open_old() to the destruction
// (after commit()), across threads and processes, so that
// concurrent edits of distinct keys all land:
//
//   - What is locked: one byte far past any content (offset 2^62) of the
//     file open_old() opened, by a record lock of that open file
//     description (F_OFD_SETLK), taken before anything is read. A lock on
//     the file's inode ends with the rename, so after taking it open_old()
//     checks that the name still leads to that inode, and starts again on
//     the new file otherwise. A descriptor open for writing holds a write
//     lock; a read-only one (the caller may not write the file: a 0444 file
//     in a writable directory) holds a read lock and then asks the kernel
//     whether any other description holds one too; if so it lets go, waits
//     and tries again, so two read-only editors never both go on. A missing
//     file that the edit may create is locked the same way on its directory
//     (a byte chosen by the name's hash), until it exists.
//   - What it waits for: another editor of the same file (any process, any
//     thread: each open is its own description), or any other record lock
//     (fcntl, OFD or process-associated) over that byte, a whole-file one
//     included. Not for flock locks: the named locks, the by-file locks
//     (QLIBCFileLockByFile), flock(1) and `quonctl lock --file` never
//     conflict with it, so a caller holding any of them on the same file
//     cannot deadlock itself. A caller holding a process-associated record
//     lock (fcntl F_SETLK) over the whole file waits for itself and fails.
//   - How long: kEditLockSeconds, polling with short sleeps; then
//     ERR_LOCK_FAILED, nothing read, nothing changed. A lock another user
//     holds (anyone who may read the file may hold a read lock on it) can
//     thus make an edit fail, never hang.
//   - Where no record lock can be had (a file system without them, a
//     directory the caller may only search), the edit goes on unlocked.
//   - The lock goes with the process: a holder killed by any signal frees
//     it at once. Nothing is created beside the file for it.
//
// Before it follows a symbolic link at the path, open_old() applies the
// kernel's protected-links rule itself (check_link_rule), whatever the
// system's setting: the rewrite would otherwise copy a file the link's
// owner chose into a place that owner can read.
//
// For the store's write-back (the engine opens its file by path, and a
// writing session lasts from the open to the close):
//
//   Replacement r(storePath);                    // kept in the handle
//   r.open_old(Access::Change, NewFile::in_place());
//   r.create(CreateFor::Engine, /*copyOld=*/!truncating);
//   DB *db = dbopen(r.path(), O_RDWR, 0600, DB_BTREE, &info);
//   ...  the session writes through the engine's own descriptor ...
//   db->sync(db, 0); db->close(db);               // at the close
//   int e = r.commit();                           // or let r go: discarded
//
// path() names the unnamed temporary as "/proc/self/fd/N" (an open of it is a
// new open of the same file, O_TRUNC included); it stays valid while the
// Replacement lives. The old file stays open (old_fd()) for the attributes
// given at the commit. A Replacement cannot be copied or moved: a C
// structure that keeps one constructs it in place (placement new) and
// destroys it explicitly.
//
// Steps report an outcome (internal/outcome.hpp) for the caller to record.
#pragma once

#include <cerrno>
#include <cstddef>
#include <climits>
#include <cstdio>
#include <sys/stat.h>
#include <sys/types.h>

#include "internal/raii.hpp"

// Logs a failed directory sync after a commit as the calling unit's warning:
// nothing is undone, but the new name may not survive a power cut.
#define QUON_WARN_DIR_SYNC(err, path)                                            \
  do {                                                                           \
    if (const int quon_sync_ = (err); quon_sync_ != 0) {                         \
      errno = quon_sync_;                                                        \
      QUON_LOG(LOG_WARNING, "fsync of the directory of %s failed [%m]", (path)); \
    }                                                                            \
  } while (0)

namespace quon {

// Opens a regular file only, close-on-exec, without blocking on the open (a
// FIFO planted at the name would block the caller for ever, a device feed it
// endless data); the descriptor blocks again once open. dirfd as for openat.
// -1 inside with errno set (EISDIR for a directory, EINVAL for a FIFO,
// device or socket) and *notRegular (if given) true when the name holds
// something other than a regular file. The readers of configuration files
// open through it too, so they refuse what the writers refuse.
UniqueFd open_regular_at(int dirfd, const char *name, bool writable, bool *notRegular = nullptr) noexcept;

// The kernel's protected-links rule (internal/protected_links.hpp) for the
// last component `name` of a path in the directory dirfd. 0 when name is no
// link or may be followed, EACCES when the rule refuses it, another errno
// when its status cannot be read.
int check_link_rule(int dirfd, const char *name) noexcept;

// How long an edit waits for the file's edit lock (see Replacement).
inline constexpr int kEditLockSeconds = 5;

// The directory part of path ("." for a bare name, "/" for "/x") into dir,
// and where the last component begins in path. False when the directory
// part does not fit.
bool split_path(const char *path, char (&dir)[PATH_MAX], const char **name) noexcept;

// All of [data, data + size) at the descriptor's position, EINTR retried.
// False with errno set (EIO for a write that makes no progress).
bool write_all(int fd, const void *data, size_t size) noexcept;

// What a replacement makes of a file that does not exist yet.
struct NewFile {
  enum class Kind : unsigned char { Refused, InPlace, Mode, Owned, CreateInPlace };
  Kind kind = Kind::Refused;
  mode_t mode = 0;
  uid_t uid = 0;
  gid_t gid = 0;

  // Only an existing file is replaced: a missing one is ERR_OPEN_FAILED.
  static constexpr NewFile refused() noexcept { return {}; }
  // As a file created in place would be: 0666 less the umask, the owner and
  // group the system gives a new file (the caller's, or a set-group-ID
  // directory's group).
  static constexpr NewFile in_place() noexcept { return {Kind::InPlace}; }
  // This mode, the owner and group the system gives a new file.
  static constexpr NewFile with_mode(mode_t m) noexcept { return {Kind::Mode, m}; }
  // This mode, owner and group.
  static constexpr NewFile owned(mode_t m, uid_t u, gid_t g) noexcept {
    return {Kind::Owned, m, u, g};
  }
  // Created empty by open_old() itself, as an open with O_CREAT would (a
  // dangling symbolic link's target included), under the edit lock: for the
  // writers that write in place and never call create().
  static constexpr NewFile create_in_place() noexcept { return {Kind::CreateInPlace}; }
};

class Replacement {
 public:
  // How the old file is opened.
  enum class Access : unsigned char {
    // For reading only.
    Read,
    // For reading and writing, as a change in place would need: a file the
    // caller may not change is refused although its directory would take
    // the new one.
    Change,
    // For a writer in place: reading and writing, or writing only where the
    // caller may not read it (old_readable() false); anything but a
    // directory (a FIFO, a terminal).
    Write,
  };
  // Who writes the temporary.
  enum class CreateFor : unsigned char {
    Writing,  // write() or fd(), write-only
    Engine,   // opened again by path(): readable and writable
  };

  // path must outlive the Replacement.
  explicit Replacement(const char *path, bool quotaCode = false) noexcept
      : path_(path), quotaCode_(quotaCode) {}
  Replacement(const Replacement &) = delete;
  Replacement &operator=(const Replacement &) = delete;
  ~Replacement() { discard(); }

  // Opens the directory, takes the file's edit lock and opens the old file
  // (see above). 0 also for a missing file that `missing` lets create()
  // make (exists() false), or that it created in place
  // (created_in_place()). ERR_LOCK_FAILED when the lock could not be had in
  // time; ERR_OPEN_FAILED with open_errno() telling why (EACCES for a link
  // the protected-links rule refuses, ENAMETOOLONG for a last component
  // longer than a name can be; not_regular() for a directory, a FIFO, a
  // device at the path).
  int open_old(Access how, NewFile missing) noexcept;
  // For a caller that found the directory and the file itself (under its
  // own rules for links, holding its own lock on the file): the
  // Replacement works in a duplicate of dirfd, on `name` (which must outlive
  // it), with a duplicate of oldFd as the old file (-1: none yet, `missing`
  // says what the new one gets). No edit lock is taken. 0, ERR_OPEN_FAILED
  // (ENAMETOOLONG, or no duplicate: open_errno()).
  int open_old_at(int dirfd, const char *name, int oldFd, NewFile missing) noexcept;
  bool created_in_place() const noexcept { return createdInPlace_; }
  bool old_readable() const noexcept { return readable_; }
  bool exists() const noexcept { return old_ || oldStream_; }
  int old_fd() const noexcept { return oldStream_ ? fileno(oldStream_.get()) : old_.get(); }
  // The old file as a stream (fdopen mode, "r" by default), made on the
  // first call (NULL when the file does not exist or no stream can be had);
  // it belongs to the Replacement.
  std::FILE *old_stream(const char *mode = "r") noexcept;
  int open_errno() const noexcept { return openErrno_; }
  bool not_regular() const noexcept { return notRegular_; }
  // For a writer in place: closes the old file (its stream, if made) and
  // reports the close, whose failure can mean lost data; the lock goes
  // with it.
  int close_old() noexcept;
  // Removes the file open_old() created in place (a failed first write).
  void remove_created() noexcept;

  // Creates the temporary. Without open_old() the directory is opened here
  // and the new file is what `missing` of the last open_old() (or
  // NewFile::refused()) says; create(NewFile) gives it directly for a
  // replacement that never reads the old file (a pid file).
  // copyOld: the temporary starts with the old file's bytes (copied inside
  // the kernel where it can be). An outcome: ERR_OPEN_FAILED (no temporary,
  // a refused new file), ERR_READ_FAILED / ERR_WRITE_FAILED (the copy),
  // ERR_OUT_OF_MEMORY.
  int create(CreateFor who = CreateFor::Writing, bool copyOld = false) noexcept;
  int create(NewFile missing) noexcept;
  int fd() const noexcept { return tmp_.get(); }
  // A path naming the temporary ("/proc/self/fd/N" while it is unnamed).
  const char *path() const noexcept { return tmpPath_; }
  const char *target() const noexcept { return path_; }

  // write_all to the temporary: 0 or ERR_WRITE_FAILED (ERR_QUOTA_EXCEEDED
  // for EDQUOT when asked at construction).
  int write(const void *data, size_t size) noexcept;
  // The code a failed write with this errno reports.
  int write_code(int err) const noexcept;

  // Attributes, sync, close, name, rename, directory sync. 0 or the failing
  // step's outcome (ERR_WRITE_FAILED / ERR_QUOTA_EXCEEDED, also for an
  // attribute that cannot be given, ERR_READ_FAILED for one that cannot be
  // read, ERR_OUT_OF_MEMORY, ERR_STAT_FAILED, ERR_RENAME_FAILED); on failure
  // the target is unchanged and the temporary gone.
  int commit() noexcept;
  // After a commit: errno of the directory sync that failed once the new
  // file had its name (0 when it synced), for the unit to warn of
  // (QUON_WARN_DIR_SYNC).
  int dir_sync_errno() const noexcept { return dirSyncErrno_; }

  // Drops the temporary; the target stays as it was. The old file and the
  // directory stay open, the lock held.
  void discard() noexcept;
  // Lets the next editor in; the destruction does it too.
  void release_lock() noexcept;

 private:
  int open_dir() noexcept;
  int open_target(Access how, UniqueFd &fd, bool &writable, struct stat &opened) noexcept;
  int create_missing(UniqueFd &fd) noexcept;
  int give_attributes() noexcept;
  int give_name() noexcept;
  int fail(int code) noexcept {
    discard();
    return code;
  }

  const char *path_;
  bool quotaCode_;
  NewFile missing_;
  UniqueFd dir_;
  bool dirOpened_ = false;
  const char *name_ = nullptr;  // the last component of path_
  UniqueFd old_;
  UniqueFile oldStream_;  // owns the old file's descriptor once made
  int lockFd_ = -1;       // old_ or dir_, holding the edit lock
  off_t lockAt_ = 0;
  bool readable_ = true;
  bool createdInPlace_ = false;
  int openErrno_ = 0;
  bool notRegular_ = false;
  UniqueFd tmp_;
  bool unnamed_ = false;  // an O_TMPFILE file, not yet linked
  bool named_ = false;    // tmpName_ names a file to remove on failure
  char tmpName_[256 + 8] = {};
  char tmpPath_[32] = {};  // "/proc/self/fd/N"
  int dirSyncErrno_ = 0;
};

}  // namespace quon
