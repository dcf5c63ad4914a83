#include "bdb/detail/store_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include "bdb/detail/db185.h"

namespace quon::store {
namespace {

uint64_t mix(uint64_t h, uint64_t v) noexcept {
  h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  h ^= h >> 31;
  h *= 0xbf58476d1ce4e5b9ULL;
  return h ^ (h >> 29);
}

// A file's identity and state in one word; 0 marks an empty slot.
uint64_t identity(const struct stat &st) noexcept {
  uint64_t h = mix(0x51ed27, static_cast<uint64_t>(st.st_dev));
  h = mix(h, static_cast<uint64_t>(st.st_ino));
  h = mix(h, static_cast<uint64_t>(st.st_size));
  h = mix(h, static_cast<uint64_t>(st.st_mtim.tv_sec));
  h = mix(h, static_cast<uint64_t>(st.st_mtim.tv_nsec));
  return h == 0 ? 1 : h;
}

// A small ring of remembered files, lock-free so that a fork at any moment
// leaves it usable in the child.
constexpr size_t kRemembered = 64;
std::atomic<uint64_t> g_sound[kRemembered];
std::atomic<size_t> g_nextSlot{0};

// The directory part of a path ("." for a bare name).
bool directory_of(const char *path, char (&dir)[PATH_MAX]) noexcept {
  const char *slash = std::strrchr(path, '/');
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

}  // namespace

bool known_sound(const struct stat &st) noexcept {
  const uint64_t id = identity(st);
  for (const auto &slot : g_sound)
    if (slot.load(std::memory_order_relaxed) == id) return true;
  return false;
}

void remember_sound(const struct stat &st) noexcept {
  if (known_sound(st)) return;
  g_sound[g_nextSlot.fetch_add(1, std::memory_order_relaxed) % kRemembered].store(
      identity(st), std::memory_order_relaxed);
}

int DirLock::lock(const char *path, int how) noexcept {
  char dir[PATH_MAX];
  if (!directory_of(path, dir)) return ENAMETOOLONG;
  fd_.reset(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd_) return errno;
  while (::flock(fd_.get(), how) != 0) {
    if (errno != EINTR) {
      const int e = errno;
      fd_.reset();
      return e;
    }
  }
  return 0;
}

Removal remove_if_still(const char *path, const struct stat &found) noexcept {
  DirLock lock;
  // Without the lock no decision is safe: the file stays.
  if (lock.lock(path, LOCK_SH) != 0) return Removal::kKept;
  struct stat now {};
  if (::lstat(path, &now) != 0) return Removal::kKept;
  // Never a link, directory or device, even one leading to the bad file.
  if (!S_ISREG(now.st_mode)) return Removal::kKept;
  if (now.st_dev != found.st_dev || now.st_ino != found.st_ino) return Removal::kReplaced;
  return ::unlink(path) == 0 ? Removal::kRemoved : Removal::kKept;
}

int read_whole(int fd, size_t size, MallocPtr<unsigned char> &out) noexcept {
  out.reset(static_cast<unsigned char *>(std::malloc(size > 0 ? size : 1)));
  if (!out) return ENOMEM;
  size_t done = 0;
  while (done < size) {
    const ssize_t r = ::pread(fd, out.get() + done, size - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return EAGAIN;
    done += static_cast<size_t>(r);
  }
  return 0;
}

int write_whole(int fd, const unsigned char *bytes, size_t size) noexcept {
  size_t done = 0;
  while (done < size) {
    const ssize_t r = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return errno;
    if (r == 0) return EIO;
    done += static_cast<size_t>(r);
  }
  return 0;
}

int copy_whole(int from, int to, size_t size) noexcept {
  loff_t in = 0, out = 0;
  while (static_cast<size_t>(in) < size) {
    const ssize_t r = ::copy_file_range(from, &in, to, &out, size - static_cast<size_t>(in), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // Not offered between these files: through a buffer.
      if (in == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
        MallocPtr<unsigned char> bytes;
        if (int e = read_whole(from, size, bytes)) return e;
        return write_whole(to, bytes.get(), size);
      }
      return errno;
    }
    if (r == 0) return EAGAIN;
  }
  return 0;
}

int create_copy(const char *store, mode_t mode, MallocPtr<char> &name, UniqueFd &fd) noexcept {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const size_t n = std::strlen(store);
  if (n + 8 > PATH_MAX) return ENAMETOOLONG;
  name.reset(static_cast<char *>(std::malloc(n + 8)));
  if (!name) return ENOMEM;
  std::memcpy(name.get(), store, n);
  name.get()[n] = '.';
  name.get()[n + 7] = '\0';
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char r[6];
    if (getrandom(r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r)) {
      struct timespec ts {};
      clock_gettime(CLOCK_MONOTONIC, &ts);
      const uint64_t x = mix(static_cast<uint64_t>(ts.tv_nsec) ^ static_cast<uint64_t>(getpid()),
                             static_cast<uint64_t>(attempt));
      std::memcpy(r, &x, sizeof r);
    }
    for (size_t i = 0; i < sizeof r; ++i) name.get()[n + 1 + i] = kLetters[r[i] % (sizeof kLetters - 1)];
    fd.reset(::open(name.get(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (fd) return 0;
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

int replace_store(const char *copy, const char *store) noexcept {
  DirLock lock;
  // A directory the writer cannot read cannot be locked; the rename itself
  // is still atomic, only a reader's removal could then meet it.
  (void)lock.lock(store, LOCK_EX);
  if (::rename(copy, store) != 0) return errno;
  int dfd = lock.fd();
  UniqueFd own;
  if (dfd < 0) {
    char dir[PATH_MAX];
    if (directory_of(store, dir)) own.reset(::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    dfd = own.get();
  }
  // The new store is in place whatever happens now; a directory that cannot
  // be synced leaves nothing to undo.
  if (dfd >= 0) (void)::fsync(dfd);
  return 0;
}

void release_failed_engine(DB *db) noexcept {
  const int fd = db->fd(db);
  const int sink = ::memfd_create("quon-store-discard", MFD_CLOEXEC);
  if (sink >= 0 && fd >= 0 && ::dup3(sink, fd, O_CLOEXEC) == fd) {
    ::close(sink);
    if (db->close(db) == 0) return;
  } else if (sink >= 0) {
    ::close(sink);
  }
  // No memory file: the descriptor at least is not leaked.
  if (fd >= 0) ::close(fd);
}

}  // namespace quon::store
