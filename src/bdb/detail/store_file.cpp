#include "bdb/detail/store_file.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include "bdb/detail/db185.h"
#include "internal/lock_wait.hpp"
#include "internal/protected_links.hpp"
#include "internal/replace_file.hpp"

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

// Readable for the sync after a rename; a directory the caller may only
// search still takes the new store, unsynced.
int open_dir_at(int at, const char *dir, UniqueFd &out) noexcept {
  out.reset(::openat(at, dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!out && errno == EACCES) out.reset(::openat(at, dir, O_PATH | O_DIRECTORY | O_CLOEXEC));
  return out ? 0 : errno;
}

bool random_letters(char *out, size_t n, uint64_t salt) noexcept {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char r[16];
  if (n > sizeof r) return false;
  if (getrandom(r, n, GRND_NONBLOCK) != static_cast<ssize_t>(n)) {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t x = mix(static_cast<uint64_t>(ts.tv_nsec) ^ static_cast<uint64_t>(getpid()), salt);
    for (size_t i = 0; i < n; ++i) {
      r[i] = static_cast<unsigned char>(x);
      x = mix(x, i);
    }
  }
  for (size_t i = 0; i < n; ++i) out[i] = kLetters[r[i] % (sizeof kLetters - 1)];
  return true;
}

// The writing handles this process holds, by file and thread, so that a
// thread asking again for a store it holds fails instead of waiting for
// itself. A slot is claimed by its thread id; only the owning thread reads
// or clears its key. Lock-free, so a fork at any moment leaves it usable
// (the child's thread ids are new). A full table only loses that answer:
// the second open then waits out the bound.
struct Held {
  std::atomic<pid_t> tid{0};
  std::atomic<uint64_t> key{0};
};
constexpr size_t kHeld = 64;
Held g_held[kHeld];

uint64_t file_key(const struct stat &st) noexcept {
  const uint64_t h = mix(mix(0x6c6f636b, static_cast<uint64_t>(st.st_dev)), static_cast<uint64_t>(st.st_ino));
  return h == 0 ? 1 : h;
}

Held *held_by_me(uint64_t key, pid_t me) noexcept {
  for (auto &slot : g_held)
    if (slot.tid.load(std::memory_order_relaxed) == me && slot.key.load(std::memory_order_relaxed) == key)
      return &slot;
  return nullptr;
}

void remember_held(uint64_t key, pid_t me) noexcept {
  for (auto &slot : g_held) {
    pid_t free = 0;
    if (slot.tid.compare_exchange_strong(free, me, std::memory_order_relaxed)) {
      slot.key.store(key, std::memory_order_relaxed);
      return;
    }
  }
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

int locate(const char *path, Place &place) noexcept {
  char dir[PATH_MAX];
  const char *last = nullptr;
  if (!split_path(path, dir, &last)) return ENAMETOOLONG;
  if (int e = open_dir_at(AT_FDCWD, dir, place.dir)) return e;
  char link[PATH_MAX];
  for (int hops = 0;; ++hops) {
    if (*last == '\0') return EISDIR;
    place.name.reset(::strdup(last));
    if (!place.name) return ENOMEM;
    struct stat st {};
    if (::fstatat(place.dir.get(), last, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? 0 : errno;
    if (!S_ISLNK(st.st_mode)) return 0;
    if (hops == 40) return ELOOP;
    struct stat parent {};
    if (::fstat(place.dir.get(), &parent) != 0) return errno;
    if (!link_may_be_followed(parent, st)) return EACCES;
    const ssize_t n = ::readlinkat(place.dir.get(), place.name.get(), link, sizeof link);
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= sizeof link) return ENAMETOOLONG;
    link[n] = '\0';
    // The link's text is read relative to the directory holding it.
    if (!split_path(link, dir, &last)) return ENAMETOOLONG;
    UniqueFd next;
    if (std::strchr(link, '/') == nullptr) continue;  // same directory
    if (int e = open_dir_at(link[0] == '/' ? AT_FDCWD : place.dir.get(), dir, next)) return e;
    place.dir = std::move(next);
    // last points into link, which the next round reads again: copy first.
    std::memmove(link, last, std::strlen(last) + 1);
    last = link;
  }
}

bool still_named(const Place &place, int fd) noexcept {
  struct stat named {}, held {};
  if (::fstatat(place.dir.get(), place.name.get(), &named, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (::fstat(fd, &held) != 0) return false;
  return named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

FdPath path_of(int fd) noexcept {
  FdPath p;
  std::snprintf(p.text, sizeof p.text, "/proc/self/fd/%d", fd);
  return p;
}

int take_writer_lock(int fd, const struct stat &st, const Deadline &deadline) noexcept {
  const pid_t me = static_cast<pid_t>(::gettid());
  const uint64_t key = file_key(st);
  if (held_by_me(key, me) != nullptr) return EDEADLK;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  // The pause grows from 1 ms, so a short session of a peer costs little.
  Backoff backoff(1000 * 1000, 16 * 1000 * 1000, false);
  for (;;) {
    fl.l_pid = 0;
    if (::fcntl(fd, F_OFD_SETLK, &fl) == 0) break;
    if (errno != EAGAIN && errno != EACCES && errno != EINTR) return errno;
    if (deadline.passed()) return ETIMEDOUT;
    backoff.pause();
  }
  remember_held(key, me);
  return 0;
}

void release_writer_lock(int fd, const struct stat &st) noexcept {
  if (Held *slot = held_by_me(file_key(st), static_cast<pid_t>(::gettid()))) {
    slot->key.store(0, std::memory_order_relaxed);
    slot->tid.store(0, std::memory_order_release);
  }
  struct flock fl {};
  fl.l_type = F_UNLCK;
  fl.l_whence = SEEK_SET;
  (void)::fcntl(fd, F_OFD_SETLK, &fl);
}

int hold_copy(int fd) noexcept {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &fl) == 0 ? 0 : errno;
}

void remove_dead_copies(const Place &place, const struct stat &store) noexcept {
  const char *name = place.name.get();
  const size_t n = std::strlen(name);
  UniqueFd listing(::openat(place.dir.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  UniqueDir d(::fdopendir(listing.get()));
  if (!d) return;
  (void)listing.release();
  while (const dirent *e = ::readdir(d.get())) {
    const char *c = e->d_name;
    if (std::strlen(c) != n + 7 || std::strncmp(c, name, n) != 0 || c[n] != '.') continue;
    bool pattern = true;
    for (size_t i = n + 1; i < n + 7; ++i)
      pattern = pattern && ((c[i] >= 'A' && c[i] <= 'Z') || (c[i] >= 'a' && c[i] <= 'z') || (c[i] >= '0' && c[i] <= '9'));
    if (!pattern || (e->d_type != DT_REG && e->d_type != DT_UNKNOWN)) continue;
    UniqueFd fd(::openat(place.dir.get(), c, O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != store.st_uid) continue;
    // A live writer's copy is locked; a dead one's lock went with it.
    if (hold_copy(fd.get()) != 0) continue;
    struct stat named {};
    if (::fstatat(place.dir.get(), c, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == st.st_ino &&
        named.st_dev == st.st_dev)
      (void)::unlinkat(place.dir.get(), c, 0);
  }
}

int set_aside(const Place &place, MallocPtr<char> &newName) noexcept {
  const size_t n = std::strlen(place.name.get());
  // ".bad-" 20160102T030405Z "-" 6 letters
  const size_t total = n + 5 + 16 + 1 + 6 + 1;
  if (total > NAME_MAX + 1) return ENAMETOOLONG;
  newName.reset(static_cast<char *>(std::malloc(total)));
  if (!newName) return ENOMEM;
  const time_t now = ::time(nullptr);
  struct tm utc {};
  ::gmtime_r(&now, &utc);
  char stamp[17];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char letters[7] = {};
    random_letters(letters, 6, static_cast<uint64_t>(attempt));
    std::snprintf(newName.get(), total, "%s.bad-%s-%s", place.name.get(), stamp, letters);
    if (::renameat2(place.dir.get(), place.name.get(), place.dir.get(), newName.get(), RENAME_NOREPLACE) == 0)
      return 0;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // No exclusive rename here: a second name, then the first one goes.
    if (::linkat(place.dir.get(), place.name.get(), place.dir.get(), newName.get(), 0) != 0) {
      if (errno == EEXIST) continue;
      return errno;
    }
    return ::unlinkat(place.dir.get(), place.name.get(), 0) == 0 ? 0 : errno;
  }
  return EEXIST;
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

bool same_bytes(int a, int b) noexcept {
  struct stat sa {}, sb {};
  if (::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0 || sa.st_size != sb.st_size) return false;
  unsigned char x[16384], y[16384];
  for (off_t at = 0; at < sa.st_size;) {
    const ssize_t r = ::pread(a, x, sizeof x, at);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    for (ssize_t done = 0; done < r;) {
      const ssize_t q = ::pread(b, y + done, static_cast<size_t>(r - done), at + done);
      if (q < 0 && errno == EINTR) continue;
      if (q <= 0) return false;
      done += q;
    }
    if (std::memcmp(x, y, static_cast<size_t>(r)) != 0) return false;
    at += r;
  }
  return true;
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
