#include <quoncore/file.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "internal/error.hpp"
#include "internal/file_io.hpp"
#include "internal/line_reader.hpp"
#include "internal/lock_table.hpp"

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

}  // namespace

extern "C" QUON_API int QLIBCFileLockInfoDump(unsigned int flags) {
  quon::UniqueFile locks = quon::open_for_reading("/proc/locks");
  if (!locks) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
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

  quon::LineReader reader(locks.get());
  while (reader.next()) {
    const LockLine l = parse_lock_line(reader.data());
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
  // A read that broke off is not a list without holders.
  if (reader.error()) {
    QUON_SET_ERR(reader.error_code(ERR_READ_FAILED));
    return -1;
  }
  return 0;
}
