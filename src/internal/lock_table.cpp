#include "internal/lock_table.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal/lock_files.hpp"

namespace quon::locks {
namespace {

#define QUON_LOCK_ENTRY(bit, name) {nullptr, QUON_LOCK_DIR "/" name, bit, 0, 0}

// Table order is the order locks are taken in; the information-file lock
// comes first.
__thread QuonLockEntry tls_table[QUON_LOCK_TABLE_ENTRIES + 1] = {
    QUON_LOCK_ENTRY(0x800, "lock_quoninfo"),
    QUON_LOCK_ENTRY(0x10, "lock_pw"),
    QUON_LOCK_ENTRY(0x20, "lock_gr"),
    QUON_LOCK_ENTRY(0x80, "lock_rc"),
    QUON_LOCK_ENTRY(0x100, "lock_host"),
    QUON_LOCK_ENTRY(0x40, "lock_smb"),
    QUON_LOCK_ENTRY(0x200, "lock_exports"),
    QUON_LOCK_ENTRY(0x400, "lock_nw"),
    QUON_LOCK_ENTRY(0x1000, "lock_apple"),
    QUON_LOCK_ENTRY(0x2000, "lock_snmp"),
    QUON_LOCK_ENTRY(0x4000, "lock_win"),
    QUON_LOCK_ENTRY(0x8000, "lock_tapebkp"),
    QUON_LOCK_ENTRY(0x10000, "lock_connect"),
    QUON_LOCK_ENTRY(0x20000, "lock_usbidmap"),
    QUON_LOCK_ENTRY(0x40000, "lock_duseruid"),
    QUON_LOCK_ENTRY(0x80000, "lock_dusergid"),
    QUON_LOCK_ENTRY(0x100000, "lock_fstab"),
    QUON_LOCK_ENTRY(0x200000, "lock_hotswap"),
    QUON_LOCK_ENTRY(0x400000, "lock_space"),
    QUON_LOCK_ENTRY(0x800000, "lock_ttys1"),
    QUON_LOCK_ENTRY(0x1000000, "lock_srvmgr"),
    QUON_LOCK_ENTRY(0x2000000, "lock_quonmount"),
    QUON_LOCK_ENTRY(0x4000000, "lock_lunbkptask"),
    QUON_LOCK_ENTRY(0x8000000, "lock_lunbkp_env"),
    QUON_LOCK_ENTRY(0x10000000, "lock_pkg"),
    QUON_LOCK_ENTRY(0x20000000, "lock_ftp_currlog"),
    QUON_LOCK_ENTRY(0x40000000, "lock_sshd_refernce"),
    QUON_LOCK_ENTRY(0x80000000u, "lock_sftp_currlog"),
    {nullptr, "", 0, 0, 0},
};

#undef QUON_LOCK_ENTRY

// Every lock descriptor of every thread, as fd + 1 (0: free slot), so a
// forked child can close the copies that belong to other threads' tables
// without touching their (unreachable) stdio streams. Lock-free: it is read
// in forked children, where only async-signal-safe work is allowed. A full
// record only means a descriptor is not closed early in such a child; exec
// closes it all the same (close-on-exec).
constexpr int kSlots = 1024;
std::atomic<int> g_fds[kSlots];

void remember(int fd) noexcept {
  for (auto &slot : g_fds) {
    int expected = 0;
    if (slot.compare_exchange_strong(expected, fd + 1, std::memory_order_acq_rel)) return;
  }
}

void forget(int fd) noexcept {
  for (auto &slot : g_fds) {
    int expected = fd + 1;
    if (slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) return;
  }
}

}  // namespace

QuonLockEntry *table() noexcept { return tls_table; }

namespace {

// The lock file names by a hash of the name, so a directory entry is matched
// with one comparison: the listing runs on every lock request.
class NameIndex {
 public:
  NameIndex() noexcept {
    int i = 0;
    for (const QuonLockEntry *e = tls_table; e->uBit != 0; ++e, ++i) {
      unsigned s = hash(name_of(e)) % kSlots;
      while (slot_[s] != 0) s = (s + 1) % kSlots;
      slot_[s] = static_cast<unsigned char>(i + 1);
    }
  }
  // The table index of the lock file called name, or -1.
  int find(const char *name) const noexcept {
    for (unsigned s = hash(name) % kSlots; slot_[s] != 0; s = (s + 1) % kSlots) {
      const int i = slot_[s] - 1;
      if (std::strcmp(name_of(&tls_table[i]), name) == 0) return i;
    }
    return -1;
  }

 private:
  static constexpr unsigned kSlots = 2 * QUON_LOCK_TABLE_ENTRIES + 1;
  // Every path is the directory, a slash and the name.
  static const char *name_of(const QuonLockEntry *e) noexcept {
    return e->szPath + sizeof QUON_LOCK_DIR;
  }
  static unsigned hash(const char *name) noexcept {  // FNV-1a
    std::uint32_t h = 2166136261u;
    for (; *name != '\0'; ++name) h = (h ^ static_cast<unsigned char>(*name)) * 16777619u;
    return h;
  }
  unsigned char slot_[kSlots] = {};
};

}  // namespace

std::uint32_t listed_plain_files(int dir) noexcept {
  static_assert(QUON_LOCK_TABLE_ENTRIES <= 32, "one bit per entry");
  constexpr std::uint32_t kAll =
      QUON_LOCK_TABLE_ENTRIES == 32 ? ~0u : (1u << QUON_LOCK_TABLE_ENTRIES) - 1;
  static const NameIndex index;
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
      const int i = index.find(d->d_name);
      if (i >= 0) listed |= std::uint32_t{1} << i;
    }
  }
  return listed;
}

std::FILE *open_lock_stream(const char *path) noexcept {
  // O_NONBLOCK: a FIFO planted under a lock name must not hang the open.
  int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  remember(fd);
  std::FILE *f = ::fdopen(fd, "re");
  if (f == nullptr) {
    const int saved = errno;
    forget(fd);
    ::close(fd);
    errno = saved;
  }
  return f;
}

int close_lock_stream(std::FILE *stream) noexcept {
  // Forget first: once closed, the number may name another file at once.
  forget(::fileno(stream));
  return std::fclose(stream);
}

void reset_after_fork() noexcept {
  for (QuonLockEntry *e = tls_table; e->uBit != 0; ++e) {
    if (e->pStream != nullptr) {
      close_lock_stream(e->pStream);
      e->pStream = nullptr;
    }
    e->nCount = 0;
    e->uMode = 0;
  }
  // What is left belongs to threads that do not exist in this process.
  for (auto &slot : g_fds) {
    const int v = slot.exchange(0, std::memory_order_acq_rel);
    if (v != 0) ::close(v - 1);
  }
}

int open_file_for_lock(const char *path) noexcept {
  return ::open(path, O_RDWR | O_CREAT | O_NONBLOCK | O_NOFOLLOW, 0644);
}

void sleep_poll_interval() noexcept {
  struct timespec left = {0, 50 * 1000 * 1000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace quon::locks

namespace quon {

void close_lock_files_for_exec() noexcept {
  // Only reads the record: after vfork the child shares the parent's memory.
  for (auto &slot : locks::g_fds) {
    const int v = slot.load(std::memory_order_acquire);
    if (v != 0) ::close(v - 1);
  }
}

}  // namespace quon
