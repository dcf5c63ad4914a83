#include <quoncore/file.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "internal/raii.hpp"
#include "file/detail/lock_table.hpp"

QUON_UNIT("file_lock_info_dump");

namespace {

// Fields of a /proc/locks line ("1: FLOCK ADVISORY WRITE 1234 00:2d:5678 0
// EOF"); a "->" in position 1 marks a waiting request and is skipped so the
// fields after it keep their positions.
struct LockLine {
  long pid = -1;
  unsigned major = 0, minor = 0;
  uintmax_t inode = 0;
  bool ok = false;
};

LockLine parse_lock_line(char *line) {
  LockLine out;
  const char *fields[6] = {};
  int n = 0;
  char *save = nullptr;
  for (char *tok = ::strtok_r(line, " \t\n", &save); tok != nullptr && n < 6;
       tok = ::strtok_r(nullptr, " \t\n", &save)) {
    if (n == 1 && std::strcmp(tok, "->") == 0) continue;
    fields[n++] = tok;
  }
  if (n < 6) return out;
  char *end = nullptr;
  out.pid = std::strtol(fields[4], &end, 10);
  // The kernel prints the device numbers in hex with at least two digits;
  // a busy machine has more than 255 anonymous devices, so no width limit.
  if (end == fields[4] || std::sscanf(fields[5], "%x:%x:%ju", &out.major, &out.minor, &out.inode) != 3)
    return out;
  out.ok = true;
  return out;
}

// The holder's program name: the first NUL-terminated piece of its command
// line.
void program_name(long pid, char *name, size_t size) {
  std::snprintf(name, size, "(unknown)");
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/cmdline", pid);
  quon::UniqueFile f = quon::open_for_reading(path);
  char buf[1024];
  if (!f || std::fgets(buf, sizeof buf, f.get()) == nullptr) return;
  std::snprintf(name, size, "%s", buf);
}

// The whole of /proc/locks, terminated, read with as few and as large reads
// as it takes. The kernel hands the list out a record at a time by position;
// while other processes take and drop locks, records shift between reads, so
// many small reads (a stream whose buffer could not be allocated reads a
// byte at a time) could skip the very line asked about. 0, or the code.
int read_lock_list(int fd, quon::MallocPtr<char> &out, size_t &len) {
  size_t cap = 64 * 1024;
  len = 0;
  out.reset(static_cast<char *>(std::malloc(cap)));
  if (!out) return ERR_OUT_OF_MEMORY;
  for (;;) {
    if (cap - len < 2) {
      char *grown = static_cast<char *>(std::realloc(out.get(), cap * 2));
      if (grown == nullptr) return ERR_OUT_OF_MEMORY;
      out.release();
      out.reset(grown);
      cap *= 2;
    }
    const ssize_t n = ::read(fd, out.get() + len, cap - len - 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ERR_READ_FAILED;
    if (n == 0) break;
    len += static_cast<size_t>(n);
  }
  out.get()[len] = '\0';
  return 0;
}

}  // namespace

extern "C" QUON_API int QLIBCFileLockInfoDump(unsigned int flags) {
  quon::UniqueFd locks(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (!locks) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::MallocPtr<char> list;
  size_t listLen = 0;
  // A read that broke off is not a list without holders.
  if (int e = read_lock_list(locks.get(), list, listLen)) {
    QUON_SET_ERR(e);
    return -1;
  }

  // The inodes of the wanted lock files that exist, looked up once.
  const QuonLockEntry *table = quon::locks::table();
  // Inode numbers repeat across file systems (every tmpfs counts from 1),
  // so a holder is one whose lock is on the same device and inode.
  ino_t inodes[QUON_LOCK_TABLE_ENTRIES] = {};
  dev_t devices[QUON_LOCK_TABLE_ENTRIES] = {};
  bool present[QUON_LOCK_TABLE_ENTRIES] = {};
  for (int i = 0; table[i].uBit != 0; ++i) {
    struct stat st;
    if ((flags & table[i].uBit) != 0 && ::stat(table[i].szPath, &st) == 0) {
      inodes[i] = st.st_ino;
      devices[i] = st.st_dev;
      present[i] = true;
    }
  }

  char *save = nullptr;
  for (char *line = ::strtok_r(list.get(), "\n", &save); line != nullptr;
       line = ::strtok_r(nullptr, "\n", &save)) {
    const LockLine l = parse_lock_line(line);
    if (!l.ok) continue;
    char name[1024] = "";
    bool named = false;
    for (int i = 0; table[i].uBit != 0; ++i) {
      if (!present[i] || inodes[i] != l.inode || major(devices[i]) != l.major ||
          minor(devices[i]) != l.minor)
        continue;
      if (!named) {
        program_name(l.pid, name, sizeof name);
        named = true;
      }
      QUON_LOG(LOG_ERR, "Lock (%s) is possessed by (%s)", table[i].szPath, name);
    }
  }
  return 0;
}
