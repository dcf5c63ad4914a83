#include "file/detail/lock_table.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iterator>
#include <pthread.h>
#include <dirent.h>
#include <sched.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/init_order.hpp"
#include "internal/lock_files.hpp"
#include "internal/lock_wait.hpp"
#include "internal/protected_links.hpp"
#include "internal/raii.hpp"

namespace quon::locks {
namespace {

// Table order is the order locks are taken in; the information-file lock
// comes first.
#define QUON_LOCK_FILES(X) \
  X(0x800, "lock_quoninfo") \
  X(0x10, "lock_pw") \
  X(0x20, "lock_gr") \
  X(0x80, "lock_rc") \
  X(0x100, "lock_host") \
  X(0x40, "lock_smb") \
  X(0x200, "lock_exports") \
  X(0x400, "lock_nw") \
  X(0x1000, "lock_apple") \
  X(0x2000, "lock_snmp") \
  X(0x4000, "lock_win") \
  X(0x8000, "lock_tapebkp") \
  X(0x10000, "lock_connect") \
  X(0x20000, "lock_usbidmap") \
  X(0x40000, "lock_duseruid") \
  X(0x80000, "lock_dusergid") \
  X(0x100000, "lock_fstab") \
  X(0x200000, "lock_hotswap") \
  X(0x400000, "lock_space") \
  X(0x800000, "lock_ttys1") \
  X(0x1000000, "lock_srvmgr") \
  X(0x2000000, "lock_quonmount") \
  X(0x4000000, "lock_lunbkptask") \
  X(0x8000000, "lock_lunbkp_env") \
  X(0x10000000, "lock_pkg") \
  X(0x20000000, "lock_ftp_currlog") \
  X(0x40000000, "lock_sshd_refernce") \
  X(0x80000000u, "lock_sftp_currlog")

#define QUON_LOCK_ENTRY(bit, name) {nullptr, QUON_LOCK_DIR "/" name, bit, 0, 0},
__thread QuonLockEntry tls_table[QUON_LOCK_TABLE_ENTRIES + 1] = {
    QUON_LOCK_FILES(QUON_LOCK_ENTRY){nullptr, "", 0, 0, 0},
};
#undef QUON_LOCK_ENTRY

// The same names, to match directory entries against.
#define QUON_LOCK_NAME(bit, name) name,
constexpr const char *kLockNames[] = {QUON_LOCK_FILES(QUON_LOCK_NAME)};
#undef QUON_LOCK_NAME
static_assert(std::size(kLockNames) == QUON_LOCK_TABLE_ENTRIES);

#undef QUON_LOCK_FILES

// Every lock descriptor of every thread, as fd + 1 (0: free slot), so a
// forked child can close the copies that belong to other threads' tables
// without touching their (unreachable) stdio streams, and a child about to
// execute a program can close them all. Lock-free: it is read in forked
// children, where only async-signal-safe work is allowed. A descriptor that
// finds no free slot keeps close-on-exec (remember() says so).
constexpr int kSlots = 1024;
std::atomic<int> g_fds[kSlots];

// A lock file is opened without close-on-exec and then recorded, and when
// it is closed it leaves the record first; no child of the library (nor one
// the caller forks) may start in between, or it would inherit a descriptor
// that nothing closes there. Two counters keep them apart without a lock: a
// thread counts itself in g_unrecorded and then looks at g_spawning, a spawn
// or fork counts itself in g_spawning and then waits for g_unrecorded to
// drain (all sequentially consistent, so at least one of the two sees the
// other). A thread that sees a spawn under way opens with close-on-exec
// instead and clears it once the spawn is over, or closes once it is over.
std::atomic<int> g_spawning{0};    // the library's spawns, and forks, under way
std::atomic<int> g_unrecorded{0};  // threads holding a plain, unrecorded lock descriptor
__thread bool tls_unrecorded;      // this thread is one of them (a signal may fork)

void wait_for_unrecorded() noexcept {
  while (g_unrecorded.load(std::memory_order_seq_cst) != (tls_unrecorded ? 1 : 0)) ::sched_yield();
}

// Counts the thread in g_unrecorded if no spawn or fork is under way.
bool enter_unrecorded() noexcept {
  g_unrecorded.fetch_add(1, std::memory_order_seq_cst);
  tls_unrecorded = true;
  if (g_spawning.load(std::memory_order_seq_cst) == 0) return true;
  tls_unrecorded = false;
  g_unrecorded.fetch_sub(1, std::memory_order_seq_cst);
  return false;
}
void leave_unrecorded() noexcept {
  tls_unrecorded = false;
  g_unrecorded.fetch_sub(1, std::memory_order_seq_cst);
}

bool remember(int fd) noexcept {
  for (auto &slot : g_fds) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, fd + 1, std::memory_order_seq_cst)) return true;
  }
  return false;
}

void forget(int fd) noexcept {
  for (auto &slot : g_fds) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  }
}

// The by-file lock descriptors handed to callers, for the library's own
// children to close before they execute a program (a program the caller
// starts itself inherits them). Kept apart from the lock files' record: a
// forked child keeps them, since the caller's code may go on there and
// still owns them. Each with the identity of its file, so a child closes
// the number only while it names that file: the caller may close one
// itself and the number be reused. fd + 1; 0 free, -1 being filled.
struct ByFileSlot {
  std::atomic<int> fd;
  std::atomic<dev_t> dev;
  std::atomic<ino_t> ino;
};
ByFileSlot g_byFile[kSlots];

bool same_file(int fd, dev_t dev, ino_t ino) noexcept {
  struct stat st;
  return ::fstat(fd, &st) == 0 && st.st_dev == dev && st.st_ino == ino;
}

bool claim_by_file_slot(int fd, const struct stat &st) noexcept {
  for (auto &slot : g_byFile) {
    int expected = 0;
    if (!slot.fd.compare_exchange_strong(expected, -1, std::memory_order_acq_rel)) continue;
    slot.dev.store(st.st_dev, std::memory_order_relaxed);
    slot.ino.store(st.st_ino, std::memory_order_relaxed);
    slot.fd.store(fd + 1, std::memory_order_seq_cst);
    return true;
  }
  return false;
}

// Records fd; a full record first drops the entries whose number no longer
// names their file (closed by the caller without the library).
bool remember_by_file(int fd) noexcept {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (claim_by_file_slot(fd, st)) return true;
  for (auto &slot : g_byFile) {
    int v = slot.fd.load(std::memory_order_acquire);
    if (v > 0 && !same_file(v - 1, slot.dev.load(std::memory_order_relaxed), slot.ino.load(std::memory_order_relaxed)))
      slot.fd.compare_exchange_strong(v, 0, std::memory_order_acq_rel);
  }
  return claim_by_file_slot(fd, st);
}

void forget_by_file(int fd) noexcept {
  struct stat st;
  const bool known = ::fstat(fd, &st) == 0;
  for (auto &slot : g_byFile) {
    int expected = fd + 1;
    if (slot.fd.load(std::memory_order_acquire) != expected) continue;
    if (known && (slot.dev.load(std::memory_order_relaxed) != st.st_dev ||
                  slot.ino.load(std::memory_order_relaxed) != st.st_ino))
      continue;  // a stale entry of an earlier file under the same number
    if (slot.fd.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  }
}

}  // namespace

QuonLockEntry *table() noexcept { return tls_table; }

namespace {

// The lock file names by a hash of the name, so a directory entry is matched
// with one comparison: the listing runs on every lock request. Built at
// compile time (no first-use guard, which a forked child could find held).
class NameIndex {
 public:
  constexpr NameIndex() noexcept {
    for (int i = 0; i < QUON_LOCK_TABLE_ENTRIES; ++i) {
      unsigned s = hash(kLockNames[i]) % kIndexSlots;
      while (slot_[s] != 0) s = (s + 1) % kIndexSlots;
      slot_[s] = static_cast<unsigned char>(i + 1);
    }
  }
  // The table index of the lock file called name, or -1.
  int find(const char *name) const noexcept {
    for (unsigned s = hash(name) % kIndexSlots; slot_[s] != 0; s = (s + 1) % kIndexSlots) {
      const int i = slot_[s] - 1;
      if (std::strcmp(kLockNames[i], name) == 0) return i;
    }
    return -1;
  }

 private:
  static constexpr unsigned kIndexSlots = 2 * QUON_LOCK_TABLE_ENTRIES + 1;
  static constexpr unsigned hash(const char *name) noexcept {  // FNV-1a
    std::uint32_t h = 2166136261u;
    for (; *name != '\0'; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return h;
  }
  unsigned char slot_[kIndexSlots] = {};
};

constexpr NameIndex kNameIndex;

}  // namespace

namespace {

static_assert(QUON_LOCK_TABLE_ENTRIES <= 32, "one bit per entry");
constexpr std::uint32_t kAll = QUON_LOCK_TABLE_ENTRIES == 32 ? ~0u : (1u << QUON_LOCK_TABLE_ENTRIES) - 1;

// The lock directory as the thread's last complete check found it, with
// every lock file there as a plain file. Adding, removing or renaming an
// entry moves the directory's modification and change times, so while its
// identity and both times are the same, its entries are too and the check
// needs no listing.
struct DirSeen {
  bool valid;
  dev_t dev;
  ino_t ino;
  struct timespec mtime, ctime;
};
__thread DirSeen tls_dir_seen;

bool same_time(const struct timespec &a, const struct timespec &b) noexcept {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
bool earlier(const struct timespec &a, const struct timespec &b) noexcept {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool still_as_seen(const struct stat &st) noexcept {
  const DirSeen &s = tls_dir_seen;
  return s.valid && st.st_dev == s.dev && st.st_ino == s.ino && same_time(st.st_mtim, s.mtime) &&
         same_time(st.st_ctim, s.ctime);
}

// Remembers the directory after a check that found every lock file listed
// as a plain file. Changes are stamped with the coarse clock, cut to the
// file system's granularity, so a change soon after the last one could
// keep the times as they were: only times from before the stretch of that
// clock the check began in are taken, and any later change then stamps
// different ones. Memory file systems keep nanoseconds; elsewhere the
// stretch is taken as two seconds, the coarsest Linux file system's.
void remember_dir(int dir, const struct stat &st, struct timespec checkBegan) noexcept {
  struct statfs fs;
  if (::fstatfs(dir, &fs) != 0) return;
  if (fs.f_type != TMPFS_MAGIC && fs.f_type != RAMFS_MAGIC) checkBegan.tv_sec -= 2;
  if (!earlier(st.st_mtim, checkBegan) || !earlier(st.st_ctim, checkBegan)) return;
  tls_dir_seen = DirSeen{true, st.st_dev, st.st_ino, st.st_mtim, st.st_ctim};
}

}  // namespace

bool lock_dir_remembered() noexcept { return tls_dir_seen.valid; }

std::uint32_t listed_plain_files(int dir) noexcept {
  // The lock directory's usual listing fits in one read.
  alignas(struct dirent64) char buf[4096];
  std::uint32_t listed = 0;
  // A read that fails part-way only leaves more names to look at one by one.
  ssize_t n;
  while (listed != kAll && (n = ::getdents64(dir, buf, sizeof buf)) > 0) {
    for (ssize_t off = 0; off < n;) {
      const auto *d = reinterpret_cast<const struct dirent64 *>(buf + off);
      off += d->d_reclen;
      // d_type never follows a link; DT_UNKNOWN vouches for nothing.
      if (d->d_type != DT_REG) continue;
      const int i = kNameIndex.find(d->d_name);
      if (i >= 0) listed |= std::uint32_t{1} << i;
    }
  }
  return listed;
}

int ensure_lock_files(int dir, std::uint32_t listed) noexcept {
  std::uint32_t bit = 1;
  for (const QuonLockEntry *e = table(); e->uBit != 0; ++e, bit <<= 1) {
    if ((listed & bit) != 0) continue;
    const char *name = std::strrchr(e->szPath, '/') + 1;
    // A link in the lock directory is never taken for a lock file: it could
    // point the create (or the lock) anywhere on the system.
    struct stat st;
    if (::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) continue;
    // O_EXCL: whatever holds the name (a link, even a dangling one, or a
    // directory) makes the create fail instead of being followed or reused.
    UniqueFd fd(::openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0444));
    if (!fd) {
      // Another process may have created it since the check.
      if (errno == EEXIST && ::fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(st.st_mode))
        continue;
      return ERR_OPEN_FAILED;
    }
    // Logged under the name of the unit whose check this is.
    if (::fchmod(fd.get(), 0444) != 0) log_at(LOG_ERR, "file_lock_check_dir", __LINE__, "fchmod failed, %m");
  }
  return 0;
}

int check_lock_files() noexcept {
  // This runs on every lock request that opens a file. While the directory
  // is as the last complete check left it, one status call of it is the
  // whole check.
  struct stat st;
  if (tls_dir_seen.valid && ::stat(QUON_LOCK_DIR, &st) == 0 && still_as_seen(st)) return 0;
  tls_dir_seen.valid = false;
  // Before the status call below, whose times are remembered against it.
  struct timespec began;
  ::clock_gettime(CLOCK_REALTIME_COARSE, &began);
  // One read of the directory vouches for the lock files that are there as
  // plain files; only the others are looked at (and created) one by one.
  std::uint32_t listed = 0;
  UniqueFd dir(::open(QUON_LOCK_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) {
    // The status first: a change while the listing runs moves the times.
    const bool known = ::fstat(dir.get(), &st) == 0;
    listed = listed_plain_files(dir.get());
    if (known && listed == kAll) remember_dir(dir.get(), st, began);
  } else {
    // Not readable (no read permission, say): every name is looked at.
    dir.reset(::open(QUON_LOCK_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!dir) return ERR_OPEN_FAILED;
  }
  return ensure_lock_files(dir.get(), listed);
}

namespace {

// Frees every entry of the calling thread's table, closing its streams
// without unlocking them: the locks go with the last descriptor of each
// open file description.
void free_entries() noexcept {
  for (QuonLockEntry *e = tls_table; e->uBit != 0; ++e) {
    if (e->pStream != nullptr) {
      close_lock_stream(e->pStream);
      e->pStream = nullptr;
    }
    e->nCount = 0;
    e->uMode = 0;
  }
}

// Releases the thread's locks when the thread ends: the table belongs to the
// thread, and its streams left open would hold their flocks until the
// process exits.
struct ReleaseAtThreadExit {
  bool armed = false;
  ~ReleaseAtThreadExit() { free_entries(); }
};
thread_local ReleaseAtThreadExit tls_release;

}  // namespace

namespace {

// Takes the recorded lock descriptor fd out of the record and closes it
// with close(), out of the way of spawns and forks. Forgotten first: once
// closed, the number may name another file at once, which no child may
// close.
template <class Close>
int close_recorded(int fd, Close &&close, void (*forget_fd)(int) noexcept = forget) noexcept {
  if (!enter_unrecorded()) {
    // Recorded, so a spawn under way closes it in its child; wait for the
    // end of the spawns before it leaves the record.
    do {
      while (g_spawning.load(std::memory_order_seq_cst) != 0) ::sched_yield();
    } while (!enter_unrecorded());
  }
  forget_fd(fd);
  const int rc = close();
  leave_unrecorded();
  return rc;
}

// Whether the file open as fd may stand for a lock file: a file's type never
// changes, and its name is held by the same file while the directory is as
// the check found it (every lock file listed as a plain file), so then the
// type needs no look.
bool plain_lock_file(int fd) noexcept {
  struct stat st;
  return lock_dir_remembered() || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode));
}

// O_NONBLOCK: a FIFO planted under a lock name must not hang the open.
constexpr int kLockOpen = O_RDONLY | O_NOFOLLOW | O_NONBLOCK;

// Clears close-on-exec of a recorded descriptor once no spawn that may
// have read the record before it was there is under way; a spawn that
// starts later closes it from the record. Close-on-exec is the only
// descriptor flag: nothing to read first.
void inheritable_once_recorded(int fd) noexcept {
  while (g_spawning.load(std::memory_order_seq_cst) != 0) ::sched_yield();
  ::fcntl(fd, F_SETFD, 0);
}

// The descriptor of a lock file, recorded and not close-on-exec (unless the
// record is full), or -1 with errno set.
int open_recorded(const char *path) noexcept {
  if (enter_unrecorded()) {
    // No child of the library starts until this descriptor is recorded.
    int fd = ::open(path, kLockOpen);
    if (fd >= 0 && !plain_lock_file(fd)) {
      ::close(fd);
      fd = -1;
      errno = EINVAL;
    }
    // No free slot: no child could close it, so it keeps close-on-exec.
    if (fd >= 0 && !remember(fd)) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    leave_unrecorded();
    return fd;
  }
  // A spawn may have read the record already: the descriptor is recorded
  // before it loses close-on-exec, and loses it only once no spawn is under
  // way.
  const int fd = ::open(path, kLockOpen | O_CLOEXEC);
  if (fd < 0) return -1;
  if (!plain_lock_file(fd)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (remember(fd)) inheritable_once_recorded(fd);
  return fd;
}

}  // namespace

std::FILE *open_lock_stream(const char *path) noexcept {
  // The stream is no close-on-exec descriptor: a program the caller executes
  // itself may inherit the lock. The library's own children close it, from
  // the record.
  const int fd = open_recorded(path);
  if (fd < 0) return nullptr;
  std::FILE *f = ::fdopen(fd, "r");
  if (f == nullptr) {
    const int saved = errno;
    close_recorded(fd, [fd] { return ::close(fd); });
    errno = saved;
    return nullptr;
  }
  tls_release.armed = true;
  return f;
}

int close_lock_stream(std::FILE *stream) noexcept {
  return close_recorded(::fileno(stream), [stream] { return std::fclose(stream); });
}

void hand_out_by_file_lock(int fd) noexcept {
  // No free slot: no child of the library could close it, so it keeps
  // close-on-exec.
  if (remember_by_file(fd)) inheritable_once_recorded(fd);
}

int close_by_file_lock(int fd) noexcept {
  return close_recorded(fd, [fd] { return ::close(fd); }, forget_by_file);
}

namespace {

// The child-after-fork handler: frees every entry of the forking thread's
// table, closing the child's copies of the streams without unlocking them
// (the open file descriptions, and so the locks, are shared with the
// parent), then closes the copies of every other thread's lock descriptors.
void reset_after_fork() noexcept {
  // The other threads, and their spawns and opens, are not in this process.
  g_spawning.store(0, std::memory_order_relaxed);
  g_unrecorded.store(tls_unrecorded ? 1 : 0, std::memory_order_relaxed);
  free_entries();
  // What is left belongs to threads that do not exist in this process.
  for (auto &slot : g_fds) {
    const int v = slot.exchange(0, std::memory_order_acq_rel);
    if (v != 0) ::close(v - 1);
  }
}

// Before a fork: no lock file may be open, plain and unrecorded in the
// child, where the fork handler could not close it and a program it
// executes would inherit another thread's lock.
void hold_unrecorded_for_fork() noexcept {
  g_spawning.fetch_add(1, std::memory_order_seq_cst);
  wait_for_unrecorded();
}
void release_unrecorded_after_fork() noexcept { g_spawning.fetch_sub(1, std::memory_order_seq_cst); }

// Registered first at load, so the child's table is empty before any other
// child handler runs. The log line carries the lock table unit's name: the
// table is what QLIBCFileLockTableGet hands out.
QUON_INITIALISER(QUON_INIT_PRIO_LOCK_TABLE) void register_lock_table_child() {
  // The preparation then runs last, right before the fork.
  const int rc = pthread_atfork(hold_unrecorded_for_fork, release_unrecorded_after_fork, reset_after_fork);
  if (rc != 0) {
    errno = rc;
    log_at(LOG_ERR, "file_lock_table_get", __LINE__, "Failed to register fork handler (%m)");
  }
}

}  // namespace

namespace {

// Opens path with flags, through a final symbolic link only where the
// protected-links rule allows it.
int open_by_links_rule(const char *path, int flags) noexcept {
  const int fd = ::open(path, flags | O_NOFOLLOW, 0644);
  if (fd >= 0 || errno != ELOOP) return fd;
  // The last component is a symbolic link. It is followed, except where the
  // kernel's protected-links rule would refuse it.
  struct stat link;
  if (::lstat(path, &link) != 0) return -1;
  if (!S_ISLNK(link.st_mode)) {
    errno = ELOOP;  // replaced since the open: not the link looked at
    return -1;
  }
  char dir[4096];
  const char *slash = std::strrchr(path, '/');
  const size_t n = slash == nullptr ? 0 : slash == path ? 1 : static_cast<size_t>(slash - path);
  if (n >= sizeof dir) {
    errno = ENAMETOOLONG;
    return -1;
  }
  if (n == 0) {
    std::strcpy(dir, ".");
  } else {
    std::memcpy(dir, path, n);
    dir[n] = '\0';
  }
  struct stat parent;
  if (::stat(dir, &parent) != 0) return -1;
  if (!link_may_be_followed(parent, link)) {
    errno = EACCES;
    return -1;
  }
  return ::open(path, flags, 0644);
}

}  // namespace

int open_file_for_lock(const char *path) noexcept {
  return open_by_links_rule(path, O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC);
}

int open_path_for_lock(const char *path) noexcept {
  const int fd = open_file_for_lock(path);
  if (fd >= 0) return fd;
  if (errno == EISDIR) return open_by_links_rule(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  // A file the caller may read but not write (or on a read-only mount); a
  // refused link fails the same way again.
  if (errno == EACCES || errno == EROFS || errno == ETXTBSY)
    return open_by_links_rule(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return -1;
}

int flock_within_ms(int fd, int op, int milliseconds) noexcept {
  if (milliseconds == -1) {
    while (::flock(fd, op) != 0)
      if (errno != EINTR) return errno;
    return 0;
  }
  int result = EWOULDBLOCK;
  retry_for_units(ms_to_units(milliseconds), false, [&] {
    if (::flock(fd, op | LOCK_NB) == 0) {
      result = 0;
      return true;
    }
    result = errno == EINTR ? EWOULDBLOCK : errno;
    return result != EWOULDBLOCK;  // only a lock held elsewhere is worth waiting for
  });
  return result;
}

void sleep_poll_interval() noexcept { sleep_ns(50 * 1000 * 1000); }

}  // namespace quon::locks

namespace quon {

void close_lock_files_for_exec() noexcept {
  // Only reads the record: after vfork the child shares the parent's memory.
  for (auto &slot : locks::g_fds) {
    const int v = slot.load(std::memory_order_acquire);
    if (v != 0) ::close(v - 1);
  }
}

void close_by_file_locks_for_exec() noexcept {
  for (auto &slot : locks::g_byFile) {
    const int v = slot.fd.load(std::memory_order_acquire);
    if (v > 0 && locks::same_file(v - 1, slot.dev.load(std::memory_order_relaxed),
                                  slot.ino.load(std::memory_order_relaxed)))
      ::close(v - 1);
  }
}

int begin_spawn_without_lock_files(posix_spawn_file_actions_t *actions) noexcept {
  // Counted, and every plain lock descriptor recorded (or closed), before the
  // record is read: a lock file opened from here on keeps close-on-exec until
  // the end, one recorded before is closed by an action.
  locks::g_spawning.fetch_add(1, std::memory_order_seq_cst);
  locks::wait_for_unrecorded();
  for (auto &slot : locks::g_fds) {
    const int v = slot.load(std::memory_order_seq_cst);
    if (v != 0)
      if (int e = ::posix_spawn_file_actions_addclose(actions, v - 1)) return e;
  }
  // While the spawn is counted, a by-file descriptor stays in the record
  // until it is closed.
  for (auto &slot : locks::g_byFile) {
    const int v = slot.fd.load(std::memory_order_seq_cst);
    if (v > 0 && locks::same_file(v - 1, slot.dev.load(std::memory_order_relaxed),
                                  slot.ino.load(std::memory_order_relaxed)))
      if (int e = ::posix_spawn_file_actions_addclose(actions, v - 1)) return e;
  }
  return 0;
}

void end_spawn_without_lock_files() noexcept { locks::g_spawning.fetch_sub(1, std::memory_order_seq_cst); }

}  // namespace quon
