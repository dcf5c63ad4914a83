#include <quoncore/file.h>

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "internal/error.hpp"
#include "file/detail/file_io.hpp"
#include "internal/raii.hpp"
#include "file/detail/lock_table.hpp"
#include "file/detail/proc_locks.hpp"
#include "internal/outcome.hpp"

QUON_UNIT("file_lock_info_dump");

namespace {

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
  quon::UniqueFd locks(::open("/proc/locks", O_RDONLY | O_CLOEXEC));
  if (!locks) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::MallocPtr<char> list;
  size_t listLen = 0;
  // A read that broke off is not a list without holders.
  if (int e = quon::proc_locks::read_all(locks.get(), list, listLen)) QUON_FAIL_WITH(e, -1);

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

  quon::proc_locks::each_lock(list.get(), [&](const quon::proc_locks::LockLine &l) {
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
  });
  return 0;
}
