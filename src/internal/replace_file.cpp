#include "internal/replace_file.hpp"

#include <quoncore/common.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "internal/file_attrs.hpp"
#include "internal/lock_wait.hpp"
#include "internal/protected_links.hpp"

namespace quon {

namespace {

// The mode a file created by open(..., 0666) gets under the process's umask,
// read without changing the umask (other threads may be creating files).
mode_t default_new_file_mode() noexcept {
  mode_t mask = 022;
  if (UniqueFile f{std::fopen("/proc/self/status", "re")}) {
    char line[256];
    while (std::fgets(line, sizeof line, f.get()) != nullptr) {
      unsigned int m;
      if (std::sscanf(line, "Umask: %o", &m) == 1) {
        mask = static_cast<mode_t>(m);
        break;
      }
    }
  }
  return 0666 & ~mask;
}

// Six name characters for a temporary file, as mkstemp would pick them.
void fill_suffix(char *x) noexcept {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char r[6];
  if (::getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    unsigned long v = static_cast<unsigned long>(ts.tv_nsec) ^ (static_cast<unsigned long>(::getpid()) << 20) ^
                      reinterpret_cast<unsigned long>(x);
    for (unsigned char &b : r) {
      v = v * 6364136223846793005ul + 1442695040888963407ul;
      b = static_cast<unsigned char>(v >> 56);
    }
  }
  for (int i = 0; i < 6; ++i) x[i] = kChars[r[i] % (sizeof kChars - 1)];
}

// The bytes of one file into another from the start, inside the kernel where
// it can, else through a buffer. 0, ERR_READ_FAILED or ERR_WRITE_FAILED
// (errno set).
int copy_bytes(int from, int to) noexcept {
  loff_t in = 0;
  for (;;) {
    const ssize_t r = ::copy_file_range(from, &in, to, nullptr, size_t{1} << 30, 0);
    if (r > 0) continue;
    if (r == 0) return 0;
    if (errno == EINTR) continue;
    if (in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
    return errno == EIO || errno == EBADF ? ERR_READ_FAILED : ERR_WRITE_FAILED;
  }
  char buf[64 * 1024];
  for (off_t at = 0;;) {
    const ssize_t r = ::pread(from, buf, sizeof buf, at);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return ERR_READ_FAILED;
    if (r == 0) return 0;
    if (!write_all(to, buf, static_cast<size_t>(r))) return ERR_WRITE_FAILED;
    at += r;
  }
}

}  // namespace

bool split_path(const char *path, char (&dir)[PATH_MAX], const char **name) noexcept {
  const char *slash = std::strrchr(path, '/');
  *name = slash == nullptr ? path : slash + 1;
  if (slash == nullptr) {
    std::strcpy(dir, ".");
    return true;
  }
  const size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= sizeof dir) return false;
  std::memcpy(dir, path, n);
  dir[n] = '\0';
  return true;
}

namespace {

UniqueFd open_file_at(int dirfd, const char *name, int flags, bool regularOnly, bool *notRegular,
                      struct stat *opened = nullptr) noexcept {
  if (notRegular != nullptr) *notRegular = false;
  // Non-blocking only for the open: a FIFO with no writer opens at once.
  UniqueFd fd(::openat(dirfd, name, flags | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == EISDIR && notRegular != nullptr) *notRegular = true;
    return fd;
  }
  struct stat own;
  struct stat &st = opened != nullptr ? *opened : own;
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (regularOnly ? !S_ISREG(st.st_mode) : S_ISDIR(st.st_mode)) {
    if (notRegular != nullptr) *notRegular = true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
}

// The edit lock: one byte far past any content of the file, or of the
// directory for a name that does not exist yet.
constexpr off_t kLockByte = off_t{1} << 62;
off_t name_byte(const char *name) noexcept {
  uint64_t h = 14695981039346656037ull;
  for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p != 0; ++p)
    h = (h ^ *p) * 1099511628211ull;
  return kLockByte + 1 + static_cast<off_t>(h & ((uint64_t{1} << 20) - 1));
}

struct flock byte_lock(short type, off_t at) noexcept {
  struct flock fl {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;  // the open-file-description calls want it 0
  return fl;
}

void unlock_byte(int fd, off_t at) noexcept {
  struct flock fl = byte_lock(F_UNLCK, at);
  (void)::fcntl(fd, F_OFD_SETLK, &fl);
}

enum class Lock { Held, Busy, None };

// One attempt. None: no record lock can be had through fd (a file system
// without them, a directory open only for searching).
Lock try_lock(int fd, off_t at, bool writable) noexcept {
  struct flock fl = byte_lock(writable ? F_WRLCK : F_RDLCK, at);
  if (::fcntl(fd, F_OFD_SETLK, &fl) != 0)
    return errno == EAGAIN || errno == EACCES || errno == EINTR ? Lock::Busy : Lock::None;
  if (writable) return Lock::Held;
  // A read lock keeps writers out, not another read-only editor: go on only
  // if no other description holds one. Of two that lock at once, the one
  // that asks second sees the first.
  struct flock probe = byte_lock(F_WRLCK, at);
  if (::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type == F_UNLCK) return Lock::Held;
  unlock_byte(fd, at);
  return Lock::Busy;
}

// An edit's pauses between attempts: short at first (an edit holds the
// lock for about one fsync), longer later, with jitter so that read-only
// editors that met do not meet again.
constexpr Backoff edit_backoff() noexcept { return Backoff(100 * 1000, 8 * 1000 * 1000, true); }

// Waits for the lock of byte at. 0 with *held (false where no lock can be
// had), or ERR_LOCK_FAILED at the deadline.
int wait_lock(int fd, off_t at, bool writable, const Deadline &deadline, Backoff &backoff,
              bool *held) noexcept {
  for (;;) {
    switch (try_lock(fd, at, writable)) {
      case Lock::Held:
        *held = true;
        return 0;
      case Lock::None:
        *held = false;
        return 0;
      case Lock::Busy:
        break;
    }
    if (deadline.passed()) {
      errno = EAGAIN;  // what a caller that prints errno shows
      return ERR_LOCK_FAILED;
    }
    backoff.pause();
  }
}

// Whether the name still leads to the file whose status is `open`.
bool still_named(int dirfd, const char *name, const struct stat &open) noexcept {
  struct stat named;
  return ::fstatat(dirfd, name, &named, 0) == 0 && open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

bool still_missing(int dirfd, const char *name) noexcept {
  struct stat st;
  return ::fstatat(dirfd, name, &st, 0) != 0 && errno == ENOENT;
}

// create_missing(): the name was taken meanwhile.
constexpr int kTaken = -3;

}  // namespace

UniqueFd open_regular_at(int dirfd, const char *name, bool writable, bool *notRegular) noexcept {
  return open_file_at(dirfd, name, writable ? O_RDWR : O_RDONLY, true, notRegular);
}

int check_link_rule(int dirfd, const char *name) noexcept {
  struct stat link, dir;
  if (::fstatat(dirfd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISLNK(link.st_mode)) return 0;
  if (::fstat(dirfd, &dir) != 0) return errno;
  return link_may_be_followed(dir, link) ? 0 : EACCES;
}

bool write_all(int fd, const void *data, size_t size) noexcept {
  const char *p = static_cast<const char *>(data);
  while (size > 0) {
    const ssize_t w = ::write(fd, p, size);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return false;
    if (w == 0) {
      errno = EIO;
      return false;
    }
    p += w;
    size -= static_cast<size_t>(w);
  }
  return true;
}

int Replacement::open_dir() noexcept {
  if (dirOpened_) return dir_ ? 0 : ERR_OPEN_FAILED;
  dirOpened_ = true;
  char dir[PATH_MAX];
  if (!split_path(path_, dir, &name_) || std::strlen(name_) + 8 > sizeof tmpName_) {
    openErrno_ = ENAMETOOLONG;
    return ERR_OPEN_FAILED;
  }
  // Readable for the final sync and the lock of a missing file; a directory
  // the caller may only search still takes the new file, unsynced.
  dir_.reset(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_ && errno == EACCES) dir_.reset(::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_) {
    openErrno_ = errno;
    return ERR_OPEN_FAILED;
  }
  return 0;
}

// Opens the old file as `how` asks, following a final symbolic link only
// where the protected-links rule allows it.
int Replacement::open_target(Access how, UniqueFd &fd, bool &writable, struct stat &opened) noexcept {
  int flags = how == Access::Read ? O_RDONLY : O_RDWR;
  const bool regularOnly = how != Access::Write;
  for (;;) {
    fd = open_file_at(dir_.get(), name_, flags | O_NOFOLLOW, regularOnly, &notRegular_, &opened);
    if (!fd && errno == ELOOP) {
      if (const int e = check_link_rule(dir_.get(), name_)) {
        openErrno_ = errno = e;  // the caller tells why in words
        return ERR_OPEN_FAILED;
      }
      fd = open_file_at(dir_.get(), name_, flags, regularOnly, &notRegular_, &opened);
    }
    // A writer in place that may write the file but not read it.
    if (!fd && errno == EACCES && how == Access::Write && flags == O_RDWR) {
      flags = O_WRONLY;
      readable_ = false;
      continue;
    }
    break;
  }
  if (!fd) {
    openErrno_ = errno != 0 ? errno : EIO;
    return ERR_OPEN_FAILED;
  }
  openErrno_ = 0;
  writable = flags != O_RDONLY;
  return 0;
}

// Creates the missing file in place, empty, as open(O_CREAT) would.
int Replacement::create_missing(UniqueFd &fd) noexcept {
  fd.reset(::openat(dir_.get(), name_, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!fd && errno == EEXIST) {
    struct stat st;
    if (::fstatat(dir_.get(), name_, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(st.st_mode)) return kTaken;
    // A dangling symbolic link: its target is created, as by any open for
    // writing, where the rule lets the link be followed.
    if (const int e = check_link_rule(dir_.get(), name_)) {
      openErrno_ = errno = e;
      return ERR_OPEN_FAILED;
    }
    fd.reset(::openat(dir_.get(), name_, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
  }
  if (!fd) {
    openErrno_ = errno;
    return ERR_OPEN_FAILED;
  }
  return 0;
}

int Replacement::open_old(Access how, NewFile missing) noexcept {
  missing_ = missing;
  if (int e = open_dir()) return e;
  if (*name_ == '\0') {
    // "dir/": a directory, nothing to replace.
    notRegular_ = true;
    openErrno_ = EISDIR;
    return ERR_OPEN_FAILED;
  }
  const Deadline deadline = Deadline::after_ms(kEditLockSeconds * 1000L);
  Backoff backoff = edit_backoff();
  for (bool again = false;; again = true) {
    // The file changed hands while this edit waited: its successor's lock,
    // within the same bound.
    if (again && deadline.passed()) return ERR_LOCK_FAILED;
    UniqueFd fd;
    bool writable = false, held = false;
    struct stat st;
    const int opened = open_target(how, fd, writable, st);
    if (opened == 0) {
      if (int e = wait_lock(fd.get(), kLockByte, writable, deadline, backoff, &held)) return e;
      if (held && !still_named(dir_.get(), name_, st)) continue;  // closing fd lets go
      old_ = std::move(fd);
      if (held) {
        lockFd_ = old_.get();
        lockAt_ = kLockByte;
      }
      return 0;
    }
    // Never replace a file that exists but cannot be read.
    if (openErrno_ != ENOENT || missing.kind == NewFile::Kind::Refused) return opened;

    // Missing: the directory's lock for this name, until the file exists.
    const off_t at = name_byte(name_);
    if (int e = wait_lock(dir_.get(), at, false, deadline, backoff, &held)) return e;
    if (!still_missing(dir_.get(), name_)) {
      if (held) unlock_byte(dir_.get(), at);
      continue;
    }
    if (held) {
      lockFd_ = dir_.get();
      lockAt_ = at;
    }
    if (missing.kind != NewFile::Kind::CreateInPlace) return 0;

    // Created here and locked like any existing file; one who opened it
    // first may have replaced it meanwhile.
    UniqueFd made;
    const int c = create_missing(made);
    if (c == 0) {
      bool fileHeld = false;
      if (int e = wait_lock(made.get(), kLockByte, true, deadline, backoff, &fileHeld)) return e;
      if (!fileHeld || (::fstat(made.get(), &st) == 0 && still_named(dir_.get(), name_, st))) {
        release_lock();
        old_ = std::move(made);
        createdInPlace_ = true;
        if (fileHeld) {
          lockFd_ = old_.get();
          lockAt_ = kLockByte;
        }
        return 0;
      }
    }
    release_lock();
    if (c != 0 && c != kTaken) return c;
  }
}

int Replacement::open_old_at(int dirfd, const char *name, int oldFd, NewFile missing) noexcept {
  missing_ = missing;
  dirOpened_ = true;
  name_ = name;
  if (std::strlen(name_) + 8 > sizeof tmpName_) {
    openErrno_ = ENAMETOOLONG;
    return ERR_OPEN_FAILED;
  }
  dir_.reset(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
  if (dir_ && oldFd >= 0) old_.reset(::fcntl(oldFd, F_DUPFD_CLOEXEC, 0));
  if (!dir_ || (oldFd >= 0 && !old_)) {
    openErrno_ = errno;
    return ERR_OPEN_FAILED;
  }
  return 0;
}

int Replacement::close_old() noexcept {
  if (lockFd_ == old_fd()) lockFd_ = -1;
  if (oldStream_) return close_checked(oldStream_);
  return old_.close();
}

void Replacement::remove_created() noexcept {
  if (createdInPlace_) ::unlinkat(dir_.get(), name_, 0);
  createdInPlace_ = false;
}

void Replacement::release_lock() noexcept {
  if (lockFd_ >= 0) unlock_byte(lockFd_, lockAt_);
  lockFd_ = -1;
}

std::FILE *Replacement::old_stream(const char *mode) noexcept {
  if (!oldStream_ && old_) {
    oldStream_.reset(::fdopen(old_.get(), mode));
    if (oldStream_) old_.release();
  }
  return oldStream_.get();
}

int Replacement::create(NewFile missing) noexcept {
  missing_ = missing;
  return create();
}

int Replacement::create(CreateFor who, bool copyOld) noexcept {
  if (int e = open_dir()) return e;
  if (!exists() && missing_.kind == NewFile::Kind::Refused) return ERR_OPEN_FAILED;
  const int access = who == CreateFor::Engine ? O_RDWR : O_WRONLY;
  std::memcpy(tmpName_, name_, std::strlen(name_));
  std::memcpy(tmpName_ + std::strlen(name_), ".XXXXXX", 8);
  tmp_.reset(::openat(dir_.get(), ".", O_TMPFILE | access | O_CLOEXEC, 0600));
  if (tmp_) {
    unnamed_ = true;
  } else {
    // No unnamed files here (or no way to make one): the named file also
    // tells the real reason when the directory takes no file at all.
    char *suffix = tmpName_ + std::strlen(tmpName_) - 6;
    for (int attempt = 0; attempt < 100 && !tmp_; ++attempt) {
      fill_suffix(suffix);
      tmp_.reset(::openat(dir_.get(), tmpName_, access | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      if (!tmp_ && errno != EEXIST) break;
    }
    if (!tmp_) return ERR_OPEN_FAILED;
    named_ = true;
  }
  std::snprintf(tmpPath_, sizeof tmpPath_, "/proc/self/fd/%d", tmp_.get());
  if (copyOld && exists())
    if (int e = copy_bytes(old_fd(), tmp_.get())) return fail(e == ERR_WRITE_FAILED ? write_code(errno) : e);
  return 0;
}

int Replacement::write_code(int err) const noexcept {
  return quotaCode_ && err == EDQUOT ? ERR_QUOTA_EXCEEDED : ERR_WRITE_FAILED;
}

int Replacement::write(const void *data, size_t size) noexcept {
  return write_all(tmp_.get(), data, size) ? 0 : write_code(errno);
}

int Replacement::give_attributes() noexcept {
  const int fd = tmp_.get();
  if (exists()) {
    const int e = copy_file_attrs(old_fd(), fd);
    return e == ERR_WRITE_FAILED ? write_code(errno) : e;
  }
  mode_t mode = missing_.mode;
  switch (missing_.kind) {
    case NewFile::Kind::Owned: {
      const int e = set_owner_mode(fd, missing_.uid, missing_.gid, missing_.mode);
      return e == ERR_WRITE_FAILED ? write_code(errno) : e;
    }
    case NewFile::Kind::InPlace:
      mode = default_new_file_mode();
      break;
    default:
      break;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return ERR_STAT_FAILED;
  if ((st.st_mode & 07777) != (mode & 07777) && ::fchmod(fd, mode & 07777) != 0) return write_code(errno);
  return 0;
}

// The unnamed file gets its temporary name.
int Replacement::give_name() noexcept {
  char *suffix = tmpName_ + std::strlen(tmpName_) - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fill_suffix(suffix);
    // The descriptor itself where the caller may (it needs a privilege),
    // else through /proc.
    int r = ::linkat(tmp_.get(), "", dir_.get(), tmpName_, AT_EMPTY_PATH);
    if (r != 0 && errno == ENOENT) r = ::linkat(AT_FDCWD, tmpPath_, dir_.get(), tmpName_, AT_SYMLINK_FOLLOW);
    if (r == 0) {
      unnamed_ = false;
      named_ = true;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  return ERR_RENAME_FAILED;
}

int Replacement::commit() noexcept {
  if (!tmp_) return ERR_WRITE_FAILED;
  // After the last write: a write drops a file capability.
  if (int e = give_attributes()) return fail(e);
  // Sync after the attributes, so the inode reaches the disk complete.
  if (::fsync(tmp_.get()) != 0) return fail(write_code(errno));
  // The unnamed file outlives this descriptor through a second one until it
  // has a name: the close, whose failure can mean lost data, is checked
  // before anything gets a name.
  UniqueFd unnamed;
  if (unnamed_) {
    unnamed.reset(::fcntl(tmp_.get(), F_DUPFD_CLOEXEC, 0));
    if (!unnamed) return fail(ERR_RENAME_FAILED);
  }
  errno = 0;
  if (tmp_.close() != 0) return fail(write_code(errno));
  if (unnamed) {
    tmp_ = std::move(unnamed);
    std::snprintf(tmpPath_, sizeof tmpPath_, "/proc/self/fd/%d", tmp_.get());
    // Naming and renaming back to back: only a kill between the two leaves
    // a file behind.
    if (int e = give_name()) return fail(e);
  }
  if (::renameat(dir_.get(), tmpName_, dir_.get(), name_) != 0) return fail(ERR_RENAME_FAILED);
  named_ = false;
  tmp_.reset();
  tmpPath_[0] = '\0';
  // The rename is done and visible; syncing the directory makes it survive a
  // power cut. A directory that cannot be synced leaves nothing to undo.
  if (::fsync(dir_.get()) != 0 && errno != EINVAL && errno != EBADF) dirSyncErrno_ = errno;
  // The lock goes with the old file's descriptor, at the destruction.
  return 0;
}

void Replacement::discard() noexcept {
  tmp_.reset();  // an unnamed file goes with its last descriptor
  unnamed_ = false;
  tmpPath_[0] = '\0';
  if (named_) {
    ::unlinkat(dir_.get(), tmpName_, 0);
    named_ = false;
  }
}

}  // namespace quon
