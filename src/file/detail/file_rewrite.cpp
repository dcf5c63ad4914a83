#include "file/detail/file_rewrite.hpp"

#include <quoncore/common.h>
#include <quoncore/str.h>

#include <cerrno>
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

// The directory part of path ("." for none) into dir, which holds path.
void dir_of(const char *path, char *dir) noexcept {
  const char *slash = std::strrchr(path, '/');
  if (slash == nullptr) {
    std::strcpy(dir, ".");
    return;
  }
  size_t n = slash == path ? 1 : static_cast<size_t>(slash - path);
  std::memcpy(dir, path, n);
  dir[n] = '\0';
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

}  // namespace

int FileRewrite::start(std::FILE *source, NewFile missing) noexcept {
  if (source != nullptr) {
    struct stat st;
    if (::fstat(fileno(source), &st) != 0) return ERR_STAT_FAILED;
    if (S_ISDIR(st.st_mode)) return ERR_OPEN_FAILED;
    missing = NewFile::owned(st.st_mode, st.st_uid, st.st_gid);
    srcFd_ = fileno(source);
  }
  switch (missing.kind) {
    case NewFile::Kind::Refused:
      return ERR_OPEN_FAILED;
    case NewFile::Kind::InPlace:
      mode_ = default_new_file_mode();
      break;
    case NewFile::Kind::Owned:
      haveOwner_ = true;
      mode_ = missing.mode & 07777;
      uid_ = missing.uid;
      gid_ = missing.gid;
      break;
  }
  return create();
}

int FileRewrite::create() noexcept {
  std::memset(tmp_, 0, sizeof tmp_);
  if (QLIBCStrSnprintf(tmp_, sizeof tmp_, "%s.XXXXXX", path_) < 0) return kRecorded;
  // Beside the target, so the final rename stays within one file system.
  char dir[sizeof tmp_];
  dir_of(path_, dir);
  UniqueFd fd(::open(dir, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
  if (fd) {
    unnamed_ = true;
  } else {
    // No unnamed files here (or no way to make one): the named file also
    // tells the real reason when the directory takes no file at all.
    fd.reset(::mkostemp(tmp_, O_CLOEXEC));
    if (!fd) return ERR_OPEN_FAILED;
    created_ = true;
  }
  out_.reset(::fdopen(fd.get(), "w"));
  if (!out_) return fail(ERR_OPEN_FAILED);  // fd closes on return, temp removed
  fd.release();
  // A configuration file usually goes out in one write instead of many
  // small ones; without the buffer the stream's own one does the job.
  outBuf_.reset(static_cast<char *>(std::malloc(kOutBuffer)));
  if (outBuf_) std::setvbuf(out_.get(), outBuf_.get(), _IOFBF, kOutBuffer);
  return 0;
}

int FileRewrite::give_attributes(int fd) noexcept {
  if (srcFd_ >= 0) {
    const int e = copy_file_attrs(srcFd_, fd);
    return e == ERR_WRITE_FAILED ? write_code(errno) : e;
  }
  if (haveOwner_) {
    const int e = set_owner_mode(fd, uid_, gid_, mode_);
    return e == ERR_WRITE_FAILED ? write_code(errno) : e;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) return ERR_STAT_FAILED;
  if ((st.st_mode & 07777) != mode_ && ::fchmod(fd, mode_) != 0) return write_code(errno);
  return 0;
}

// The unnamed file gets its temporary name.
int FileRewrite::give_name(int fd) noexcept {
  char self[64];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  char *suffix = tmp_ + std::strlen(tmp_) - 6;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fill_suffix(suffix);
    // The descriptor itself where the caller may (it needs a privilege),
    // else through /proc.
    int r = ::linkat(fd, "", AT_FDCWD, tmp_, AT_EMPTY_PATH);
    if (r != 0 && errno == ENOENT) r = ::linkat(AT_FDCWD, self, AT_FDCWD, tmp_, AT_SYMLINK_FOLLOW);
    if (r == 0) {
      unnamed_ = false;
      created_ = true;
      return 0;
    }
    if (errno != EEXIST) break;
  }
  return ERR_RENAME_FAILED;
}

int FileRewrite::write_code(int err) const noexcept {
  return quotaCode_ && err == EDQUOT ? ERR_QUOTA_EXCEEDED : ERR_WRITE_FAILED;
}

bool FileRewrite::put(std::string_view bytes) noexcept {
  if (error_ != 0) return false;
  if (bytes.empty()) return true;
  errno = 0;
  if (std::fwrite(bytes.data(), 1, bytes.size(), out_.get()) != bytes.size()) {
    error_ = write_code(errno);
    return false;
  }
  written_ = true;
  last_ = bytes.back();
  return true;
}

bool FileRewrite::put_pair(const char *format, const char *key, const char *value) noexcept {
  if (error_ != 0) return false;
  // Formatted in memory first so the guard knows how the text ends.
  for (;;) {
    int n = std::snprintf(fmtBuf_.data(), fmtBuf_.capacity(), format, key, value);
    if (n < 0) {
      error_ = ERR_WRITE_FAILED;
      return false;
    }
    if (static_cast<size_t>(n) < fmtBuf_.capacity())
      return put({fmtBuf_.data(), static_cast<size_t>(n)});
    if (!fmtBuf_.reserve(static_cast<size_t>(n) + 1)) {
      error_ = ERR_OUT_OF_MEMORY;
      return false;
    }
  }
}

bool FileRewrite::guard() noexcept { return at_line_start() ? error_ == 0 : put("\n"); }

int FileRewrite::commit() noexcept {
  if (error_ != 0) return fail(error_);
  if (!out_ || std::ferror(out_.get())) return fail(ERR_WRITE_FAILED);
  errno = 0;
  if (std::fflush(out_.get()) != 0) return fail(write_code(errno));
  const int fd = fileno(out_.get());
  // After the last write: a write drops a file capability.
  if (int e = give_attributes(fd)) return fail(e);
  // Sync after the attributes, so the inode reaches the disk complete.
  if (::fsync(fd) != 0) return fail(write_code(errno));
  // The unnamed file outlives its stream through this descriptor until it
  // has a name: the close, whose failure can mean lost data, is checked
  // before anything gets a name.
  UniqueFd unnamed;
  if (unnamed_) {
    unnamed.reset(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (!unnamed) return fail(ERR_RENAME_FAILED);
  }
  errno = 0;
  if (close_checked(out_) != 0) return fail(write_code(errno));
  // Naming and renaming back to back: only a kill between the two leaves a
  // file behind.
  if (unnamed)
    if (int e = give_name(unnamed.get())) return fail(e);
  if (::rename(tmp_, path_) != 0) return fail(ERR_RENAME_FAILED);
  created_ = false;
  unnamed.reset();

  // The rename is done and visible; syncing the directory makes it survive a
  // power cut. A directory that cannot be synced leaves nothing to undo.
  char dir[sizeof tmp_];
  dir_of(path_, dir);
  UniqueFd dfd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd && ::fsync(dfd.get()) != 0 && errno != EINVAL) dirSyncErrno_ = errno;
  return 0;
}

void FileRewrite::discard() noexcept {
  out_.reset();  // an unnamed file goes with its last descriptor
  unnamed_ = false;
  if (created_) {
    ::unlink(tmp_);
    created_ = false;
  }
}

}  // namespace quon
