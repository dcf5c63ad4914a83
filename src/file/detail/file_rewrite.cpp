#include "file/detail/file_rewrite.hpp"

#include <quoncore/common.h>
#include <quoncore/str.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "internal/error.hpp"

// Names the directory-sync warning only: errors are the calling unit's to record.
QUON_UNIT("file_rewrite");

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

}  // namespace

int FileRewrite::start(std::FILE *source, NewFile missing) noexcept {
  if (source != nullptr) {
    struct stat st;
    if (::fstat(fileno(source), &st) != 0) return ERR_STAT_FAILED;
    if (S_ISDIR(st.st_mode)) return ERR_OPEN_FAILED;
    missing = NewFile::owned(st.st_mode, st.st_uid, st.st_gid);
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
  UniqueFd fd(::mkostemp(tmp_, O_CLOEXEC));
  if (!fd) return ERR_OPEN_FAILED;
  created_ = true;
  out_.reset(::fdopen(fd.get(), "w"));
  if (!out_) return fail(ERR_OPEN_FAILED);  // fd closes on return, temp removed
  fd.release();
  // A configuration file usually goes out in one write instead of many
  // small ones; without the buffer the stream's own one does the job.
  outBuf_.reset(static_cast<char *>(std::malloc(kOutBuffer)));
  if (outBuf_) std::setvbuf(out_.get(), outBuf_.get(), _IOFBF, kOutBuffer);
  return 0;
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
    int n = std::snprintf(fmtBuf_.get(), fmtCap_, format, key, value);
    if (n < 0) {
      error_ = ERR_WRITE_FAILED;
      return false;
    }
    if (static_cast<size_t>(n) < fmtCap_) return put({fmtBuf_.get(), static_cast<size_t>(n)});
    size_t want = static_cast<size_t>(n) + 1;
    char *grown = static_cast<char *>(std::realloc(fmtBuf_.get(), want));
    if (grown == nullptr) {
      error_ = ERR_OUT_OF_MEMORY;
      return false;
    }
    fmtBuf_.release();
    fmtBuf_.reset(grown);
    fmtCap_ = want;
  }
}

bool FileRewrite::guard() noexcept { return at_line_start() ? error_ == 0 : put("\n"); }

int FileRewrite::commit() noexcept {
  if (error_ != 0) return fail(error_);
  if (!out_ || std::ferror(out_.get())) return fail(ERR_WRITE_FAILED);
  errno = 0;
  if (std::fflush(out_.get()) != 0) return fail(write_code(errno));
  const int fd = fileno(out_.get());
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(ERR_STAT_FAILED);
  // Owner first: a change of owner may clear the set-ID bits set below.
  if (haveOwner_ && (st.st_uid != uid_ || st.st_gid != gid_) && ::fchown(fd, uid_, gid_) != 0)
    return fail(write_code(errno));
  const bool ownerChanged = haveOwner_ && (st.st_uid != uid_ || st.st_gid != gid_);
  if (((st.st_mode & 07777) != mode_ || ownerChanged) && ::fchmod(fd, mode_) != 0)
    return fail(write_code(errno));
  // Sync after the owner and mode, so the inode reaches the disk complete.
  if (::fsync(fd) != 0) return fail(write_code(errno));
  // A failed close can mean lost data: never rename such a file into place.
  errno = 0;
  if (close_checked(out_) != 0) return fail(write_code(errno));
  if (::rename(tmp_, path_) != 0) return fail(ERR_RENAME_FAILED);
  created_ = false;

  // The rename is done and visible; syncing the directory makes it survive a
  // power cut. A directory that cannot be synced leaves nothing to undo.
  char dir[sizeof tmp_];
  const char *slash = std::strrchr(path_, '/');
  if (slash == nullptr) {
    std::strcpy(dir, ".");
  } else {
    size_t n = slash == path_ ? 1 : static_cast<size_t>(slash - path_);
    std::memcpy(dir, path_, n);  // fits: the temporary name held the whole path
    dir[n] = '\0';
  }
  UniqueFd dfd(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd && ::fsync(dfd.get()) != 0 && errno != EINVAL)
    QUON_LOG(LOG_WARNING, "fsync of directory %s failed [%m]", dir);
  return 0;
}

void FileRewrite::discard() noexcept {
  out_.reset();
  if (created_) {
    ::unlink(tmp_);
    created_ = false;
  }
}

}  // namespace quon
