/*
 * Reads extended file status through a dedicated system call and falls back to statx when that
 * call answers ENOSYS. stat_operation drives the work: call tries the replaceable g_syscall and,
 * if need be, emulate, after which attribute bits are masked and an unusable creation time is
 * replaced. On the fallback, a caseless path is first matched against the directories on disk. The
 * inner steps report -1 with errno set, which stat_operation turns into ERR_READ_FAILED.
 */
#include "file/detail/ext_stat.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <quoncore/common.h>

#include "internal/raii.hpp"

namespace quon::xstat {
namespace {

constexpr long kSetCrTime = 802;  // the kernel's creation-time call

// Gives the variadic syscall a fixed signature, so that its address can be kept in g_syscall.
long real_syscall(long nr, long a1, long a2, long a3) { return ::syscall(nr, a1, a2, a3); }

// Atomic, so the function can be swapped while other threads make calls.
std::atomic<SyscallFn> g_syscall{real_syscall};

// Appends "/" (unless at the root) and a name of len bytes to out.
bool append_component(char *out, size_t cap, size_t *len, const char *name, size_t nameLen) {
  const bool slash = *len > 0 && out[*len - 1] != '/';
  // Counts the terminator: "/a" plus "bc" needs 2 + 1 + 2 + 1 = 6 bytes. On failure out and len
  // are unchanged.
  if (*len + (slash ? 1 : 0) + nameLen + 1 > cap) {
    errno = ENAMETOOLONG;
    return false;
  }
  if (slash) out[(*len)++] = '/';
  std::memcpy(out + *len, name, nameLen);
  *len += nameLen;
  out[*len] = '\0';
  return true;
}

// Rewrites path into out with every component that does not exist as
// written replaced by the first entry of its directory that equals it
// ignoring ASCII case.
int resolve_caseless(const char *path, char *out, size_t cap) {
  size_t len = 0;
  out[0] = '\0';
  if (*path == '\0') {
    errno = ENOENT;
    return -1;
  }
  if (*path == '/') {
    out[len++] = '/';
    out[len] = '\0';
  }
  for (const char *p = path; *p != '\0';) {
    while (*p == '/') ++p;
    if (*p == '\0') break;
    const char *end = std::strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    const size_t before = len;
    // The spelling as given is tried first, so an exact match wins over other entries that differ
    // only in case.
    if (!append_component(out, cap, &len, p, n)) return -1;
    struct stat st;
    const bool dots = (n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.');
    // lstat accepts a symbolic link as existing even when its target is missing.
    if (!dots && ::lstat(out, &st) != 0) {
      if (errno != ENOENT) return -1;
      // Cuts the failed name off again, leaving the directory to search: for "/Data" with an entry
      // "data", out goes back to "/" and then becomes "/data".
      len = before;
      out[len] = '\0';
      UniqueDir dir(::opendir(len == 0 ? "." : out));
      if (!dir) return -1;
      bool found = false;
      while (dirent *e = ::readdir(dir.get())) {
        // Equal length is required first, since strncasecmp over n bytes alone would let "abc"
        // match "abcd".
        if (std::strlen(e->d_name) == n && ::strncasecmp(e->d_name, p, n) == 0) {
          found = append_component(out, cap, &len, e->d_name, n);
          break;
        }
      }
      dir.reset();
      if (!found) {
        // A match that did not fit keeps ENAMETOOLONG; no match at all is reported as a missing
        // file.
        if (errno != ENAMETOOLONG) errno = ENOENT;
        return -1;
      }
    }
    p += n;
  }
  return 0;
}

int emulate(Call which, const char *path, int fd, unsigned req, QuonExtStat *out) {
  char resolved[PATH_MAX];
  int dirfd = AT_FDCWD;
  int flags = AT_STATX_SYNC_AS_STAT;
  if (which == Call::kFd) {
    dirfd = fd;
    // With AT_EMPTY_PATH an empty path makes statx describe the descriptor itself.
    path = "";
    flags |= AT_EMPTY_PATH;
  } else if ((req & QUONST_IS_CASELESS) != 0) {
    if (resolve_caseless(path, resolved, sizeof resolved) != 0) return -1;
    path = resolved;
  }
  if (which == Call::kPathNoFollow) flags |= AT_SYMLINK_NOFOLLOW;
  struct statx sx;
  if (::statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return -1;

  if ((req & QUONST_STAT) != 0) {
    struct stat &st = out->stStat;
    std::memset(&st, 0, sizeof st);
    st.st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
    st.st_ino = sx.stx_ino;
    st.st_nlink = sx.stx_nlink;
    st.st_mode = sx.stx_mode;
    st.st_uid = sx.stx_uid;
    st.st_gid = sx.stx_gid;
    st.st_rdev = makedev(sx.stx_rdev_major, sx.stx_rdev_minor);
    st.st_size = static_cast<off_t>(sx.stx_size);
    st.st_blksize = sx.stx_blksize;
    st.st_blocks = static_cast<blkcnt_t>(sx.stx_blocks);
    st.st_atim = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
    st.st_mtim = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
    st.st_ctim = {sx.stx_ctime.tv_sec, sx.stx_ctime.tv_nsec};
  }
  if ((req & QUONST_CRTIME) != 0) {
    // The mask tells whether the file system supplied a birth time; without it the field cannot be
    // relied on.
    if ((sx.stx_mask & STATX_BTIME) != 0)
      out->tsCrTime = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
    else
      out->tsCrTime = {0, 0};
  }
  if ((req & QUONST_ATTR) != 0) out->uAttr = 0;
  return 0;
}

bool earlier(const struct timespec &a, const struct timespec &b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

// Returns the previous function, so a caller can put it back.
SyscallFn set_syscall(SyscallFn fn) noexcept { return g_syscall.exchange(fn); }

int call(Call which, const char *path, int fd, unsigned req, QuonExtStat *st) noexcept {
  const long target = which == Call::kFd ? static_cast<long>(fd) : reinterpret_cast<long>(path);
  const long rc = g_syscall.load()(static_cast<long>(which), target, static_cast<long>(req),
                                   reinterpret_cast<long>(st));
  if (rc >= 0) return 0;
  // Other errors are the real answer for this file and must not be retried through statx.
  if (errno != ENOSYS) return -1;
  return emulate(which, path, fd, req, st);
}

// Has no fallback: ENOSYS is a failure here too.
int set_create_time(const char *path, const struct timespec *t) noexcept {
  return g_syscall.load()(kSetCrTime, reinterpret_cast<long>(path), reinterpret_cast<long>(t), 0) <
                 0
             ? -1
             : 0;
}

struct timespec earliest_time(const struct stat &st) noexcept {
  // Ties go to the modification time, then to the access time.
  const struct timespec changeOrModify = earlier(st.st_ctim, st.st_mtim) ? st.st_ctim : st.st_mtim;
  // With change 100, modification 90 and access 80 seconds, the first step picks 90 and this one
  // 80.
  const struct timespec t = earlier(changeOrModify, st.st_atim) ? changeOrModify : st.st_atim;
  // If the access time won but is not valid, the earlier of the other two is used instead.
  return valid_seconds(t.tv_sec) ? t : changeOrModify;
}

int stat_operation(Call which, const char *path, int fd, unsigned req, QuonExtStat *st) noexcept {
  if (call(which, path, fd, req, st) != 0) return ERR_READ_FAILED;
  // The bits 0x3c0 mean something only while 0x200 is set.
  if ((req & QUONST_ATTR) != 0 && (st->uAttr & 0x200u) == 0) st->uAttr &= ~0x3c0u;
  if ((req & QUONST_CRTIME) != 0 && !valid_seconds(st->tsCrTime.tv_sec)) {
    // No creation time kept: the earliest of the other times stands in.
    QuonExtStat times{};
    const QuonExtStat *src = st;
    if ((req & QUONST_STAT) == 0) {
      // Fetches the times into a separate record, so stStat is not filled for a caller who did not
      // request it; the caseless bit stays so that the same path resolves.
      if (call(which, path, fd, QUONST_STAT | (req & QUONST_IS_CASELESS), &times) != 0)
        return ERR_READ_FAILED;
      src = &times;
    }
    st->tsCrTime = earliest_time(src->stStat);
  }
  return 0;
}

}  // namespace quon::xstat
