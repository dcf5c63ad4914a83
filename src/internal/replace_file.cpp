#include "internal/replace_file.hpp"

#include <quoncore/common.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include "internal/file_attrs.hpp"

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

UniqueFd open_regular_at(int dirfd, const char *name, bool writable, bool *notRegular) noexcept {
  if (notRegular != nullptr) *notRegular = false;
  // Non-blocking only for the open: a FIFO with no writer opens at once.
  UniqueFd fd(::openat(dirfd, name, (writable ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    if (errno == EISDIR && notRegular != nullptr) *notRegular = true;
    return fd;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return UniqueFd();
  if (!S_ISREG(st.st_mode)) {
    if (notRegular != nullptr) *notRegular = true;
    errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return UniqueFd();
  }
  const int fl = ::fcntl(fd.get(), F_GETFL);
  if (fl < 0 || ::fcntl(fd.get(), F_SETFL, fl & ~O_NONBLOCK) != 0) return UniqueFd();
  return fd;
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
  const char *slash = std::strrchr(path_, '/');
  name_ = slash == nullptr ? path_ : slash + 1;
  char dir[PATH_MAX];
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else {
    const size_t n = slash == path_ ? 1 : static_cast<size_t>(slash - path_);
    if (n >= sizeof dir) {
      openErrno_ = ENAMETOOLONG;
      return ERR_OPEN_FAILED;
    }
    std::memcpy(dir, path_, n);
    dir[n] = '\0';
  }
  if (std::strlen(name_) + 8 > sizeof tmpName_) {
    openErrno_ = ENAMETOOLONG;
    return ERR_OPEN_FAILED;
  }
  // Readable for the final sync; a directory the caller may only search
  // still takes the new file, unsynced.
  dir_.reset(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir_ && errno == EACCES) dir_.reset(::open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!dir_) {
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
  old_ = open_regular_at(dir_.get(), name_, how == Access::Change, &notRegular_);
  if (old_) return 0;
  // Never replace a file that exists but cannot be read.
  if (errno == ENOENT && missing.kind != NewFile::Kind::Refused) return 0;
  openErrno_ = errno != 0 ? errno : EIO;
  return ERR_OPEN_FAILED;
}

std::FILE *Replacement::old_stream() noexcept {
  if (!oldStream_ && old_) {
    oldStream_.reset(::fdopen(old_.get(), "r"));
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
