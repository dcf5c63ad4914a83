// Every allocation of the named-lock operations and of the file-system
// helpers that allocate (caseless status look-up, directory listing) fails in
// turn: each run reports its code (never a lock timeout, never a short
// listing passed off as whole), leaks nothing and leaves the thread holding
// exactly what it held before.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <string>
#include <sys/stat.h>

#include "../file/lock_support.hpp"
#include "fault_driver.hpp"
#include "quon_test.hpp"

using namespace lock_test;
using quon_fault::expect_clean_failures;

namespace {

// References the thread holds, over the whole table.
int held_references() {
  int n = 0;
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
    n += e->nCount;
    if ((e->pStream != nullptr) != (e->nCount > 0)) return -1000;  // torn entry
  }
  return n;
}

// Whether a lock on path is free right now, asked through a descriptor of
// our own (flock excludes it like another process), without allocating.
bool free_now(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

}  // namespace

TEST(AllocationFailure, NamedLocks) {
  fresh_lock_dir();
  ASSERT_EQ(QLIBCILockCheckDir(), 0);

  // A timed request: running out of memory must end it at once with its own
  // code instead of being retried (and reported) as a busy lock.
  expect_clean_failures("QLIBCFileLock", [] {
    const int rc = QLIBCFileLock(0x836, 5);
    if (rc != 0) {
      EXPECT_EQ(held_references(), 0);
      EXPECT_TRUE(free_now(kInfoLock));
      return false;
    }
    const bool ok = held_references() == 3 && !free_now(kInfoLock);
    return QLIBCFileUnlock(0x830) == 0 && ok && held_references() == 0;
  });

  // Adding to held locks: the earlier holds survive a failed request whole.
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  expect_clean_failures("QLIBCFileLock (nested)", [] {
    const int rc = QLIBCFileLock(0x10806, 0);
    if (rc != 0) {
      EXPECT_EQ(held_references(), 1);
      EXPECT_EQ(entry_of(0x800)->nCount, 1);
      return false;
    }
    const bool ok = held_references() == 3;
    return QLIBCFileUnlock(0x10800) == 0 && ok;
  });
  EXPECT_FALSE(free_for_others(kInfoLock));
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_TRUE(free_for_others(kInfoLock));
}

TEST(AllocationFailure, LockInfoDump) {
  fresh_lock_dir();
  ASSERT_EQ(QLIBCILockCheckDir(), 0);
  Holder other([] { return QLIBCFileLock(0x806, 0) == 0; });
  ASSERT_TRUE(other.ok());
  const std::string named = "Lock (" + kInfoLock + ") is possessed by (";
  expect_clean_failures("QLIBCFileLockInfoDump", [&] {
    quon_test::clear_log();
    // A failure to read the holder's name still names the lock, as
    // "(unknown)"; a failure to read the lock list must not pass for "no
    // holders".
    return QLIBCFileLockInfoDump(0x800) == 0 &&
           quon_test::log_contains(named);
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED});
}

TEST(AllocationFailure, CaselessStatus) {
  quon_test::TempDir d;
  mkdir(d.file("Dir").c_str(), 0755);
  quon_test::write_file(d.file("Dir/File"), "x");
  const std::string lower = d.file("dir/file");
  expect_clean_failures("QLIBCFileCaselessStat", [&] {
    QuonExtStat st{};
    return QLIBCFileCaselessStat(lower.c_str(), QUONST_STAT | QUONST_CRTIME, &st) == 0 &&
           S_ISREG(st.stStat.st_mode) && st.stStat.st_size == 1;
  }, {ERR_READ_FAILED});
}

TEST(AllocationFailure, DirectoryListing) {
  quon_test::TempDir d;
  // Enough names to make the list grow several times.
  for (int i = 0; i < 300; ++i) quon_test::write_file(d.file("Entry" + std::to_string(i) + ".conf"), "");
  quon_test::write_file(d.file("other.txt"), "");
  const std::string dir = d.path();
  expect_clean_failures("QLIBCFileEnumDir", [&] {
    SzList *list = QLIBCSzListAlloc(0);
    if (list == nullptr) return false;
    const int n = QLIBCFileEnumDir(dir.c_str(), ".CONF", &list,
                                   ENUM_DIR_FILES | LINE_MATCH_SUFFIX | LINE_MATCH_CASELESS);
    QLIBCSzListFree(list);
    // The append's code stays even if the listing went on: only the result
    // tells a short listing passed off as whole.
    if (n >= 0) {
      EXPECT_EQ(n, 300) << "a short listing reported as success";
    }
    return n == 300;
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED});
}
