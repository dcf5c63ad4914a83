// The lock directory check: which lock files one listing vouches for and which are checked by name.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "file/detail/lock_table.hpp"
#include "lock_support.hpp"
#include "quon_test.hpp"

using namespace lock_test;

namespace {

constexpr std::uint32_t kAllEntries = (1ull << QUON_LOCK_TABLE_ENTRIES) - 1;

// The bit of the table entry whose lock bit is lock_bit.
std::uint32_t entry_bit(unsigned lock_bit) {
  std::uint32_t bit = 1;
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e, bit <<= 1)
    if (e->uBit == lock_bit) return bit;
  return 0;
}

std::uint32_t listing_of_lock_dir() {
  const int dir = open(QUON_LOCK_DIR, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(dir, 0);
  const std::uint32_t listed = quon::locks::listed_plain_files(dir);
  close(dir);
  return listed;
}

ino_t inode_of(const std::string &path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// The listing vouches only for names held by plain files; everything else is
// left to the look-up by name. Unrelated names, and enough of them to need
// several reads of the directory, do not disturb it.
TEST(LockDirListing, VouchesOnlyForPlainLockFiles) {
  fresh_lock_dir();
  ASSERT_EQ(QLIBCILockCheckDir(), 0);
  EXPECT_EQ(listing_of_lock_dir(), kAllEntries);

  ASSERT_EQ(std::system("cd " QUON_LOCK_DIR " && for i in $(seq 600); do "
                        "touch lock_quoninfo.$i x$i; done && touch lock_ lock_pw2"),
                        0);
  EXPECT_EQ(listing_of_lock_dir(), kAllEntries);

  // The one name the listing misses is created; the others are kept.
  quon_test::write_file(kInfoLock, "x");
  ASSERT_EQ(unlink(QUON_LOCK_DIR "/lock_rc"), 0);
  EXPECT_EQ(listing_of_lock_dir(), kAllEntries & ~entry_bit(0x80));
  EXPECT_EQ(QLIBCILockCheckDir(), 0);
  struct stat st;
  ASSERT_EQ(lstat(QUON_LOCK_DIR "/lock_rc", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0444u);
  EXPECT_EQ(quon_test::read_file(kInfoLock), "x");
  EXPECT_EQ(listing_of_lock_dir(), kAllEntries);

  ASSERT_EQ(std::system("cd " QUON_LOCK_DIR " && rm lock_gr && mkdir lock_gr && "
                        "rm lock_pw && ln -s lock_quoninfo lock_pw && rm lock_rc && "
                        "rm lock_host && mkfifo lock_host"),
            0);
  const std::uint32_t odd = entry_bit(0x20) | entry_bit(0x10) | entry_bit(0x80) | entry_bit(0x100);
  ASSERT_EQ(__builtin_popcount(odd), 4);
  EXPECT_EQ(listing_of_lock_dir(), kAllEntries & ~odd);
}

// What a file system without entry types gets (nothing vouched for): every
// name is looked at on its own, with the same results as the listing.
TEST(LockDirListing, NamesNotVouchedForAreCheckedOneByOne) {
  fresh_lock_dir();
  const int dir = open(QUON_LOCK_DIR, O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  ASSERT_EQ(quon::locks::ensure_lock_files(dir, 0), 0);
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
    struct stat st;
    ASSERT_EQ(lstat(e->szPath, &st), 0) << e->szPath;
    EXPECT_TRUE(S_ISREG(st.st_mode)) << e->szPath;
    EXPECT_EQ(st.st_mode & 07777, 0444u) << e->szPath;
  }
  // Existing plain files are kept as they are.
  quon_test::write_file(kInfoLock, "x");
  const ino_t before = inode_of(kInfoLock);
  EXPECT_EQ(quon::locks::ensure_lock_files(dir, 0), 0);
  EXPECT_EQ(inode_of(kInfoLock), before);
  EXPECT_EQ(quon_test::read_file(kInfoLock), "x");

  struct {
    const char *what;
    const char *setup;
  } cases[] = {
      {"lock file is a directory", "rm -f " QUON_LOCK_DIR "/lock_gr && mkdir " QUON_LOCK_DIR "/lock_gr"},
      {"dangling link", "rm -f " QUON_LOCK_DIR "/lock_gr && ln -s /tmp/planted-target " QUON_LOCK_DIR "/lock_gr"},
      {"link to a file", "touch /tmp/planted-target && rm -f " QUON_LOCK_DIR "/lock_gr && "
                         "ln -s /tmp/planted-target " QUON_LOCK_DIR "/lock_gr"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(std::system(("rm -rf " QUON_LOCK_DIR "/lock_gr /tmp/planted-target && " +
                           std::string(c.setup)).c_str()),
              0);
    const int fds = fd_count();
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(quon::locks::ensure_lock_files(dir, 0), ERR_OPEN_FAILED);
    EXPECT_EQ(QLIBCErrGet(), 0);  // the outcome is the calling unit's to record
    EXPECT_EQ(fd_count(), fds);
    // Never created through the link.
    if (std::string(c.what) == "dangling link") {
      EXPECT_EQ(inode_of("/tmp/planted-target"), 0u);
    }
  }
  close(dir);
  unlink("/tmp/planted-target");
}

// The check answered from the remembered directory never hides a change.
// Each change comes right after lock requests that were answered from
// memory (the directory's times older than the file system's clock
// stretch); the next request repairs the lock files or refuses them exactly
// as a full check does.
TEST(LockDirMemory, AChangeAfterARememberedCheckIsSeenByTheNextRequest) {
  struct {
    const char *what;
    const char *change;
    bool repaired;
  } cases[] = {
      {"a lock file deleted", "rm " QUON_LOCK_DIR "/lock_gr", true},
      {"a lock file renamed away", "mv " QUON_LOCK_DIR "/lock_gr /tmp/moved-lock", true},
      {"the directory made anew", "rm -rf " QUON_LOCK_DIR " && mkdir " QUON_LOCK_DIR, true},
      {"a lock file replaced by a link", "rm " QUON_LOCK_DIR "/lock_gr && ln -s lock_quoninfo " QUON_LOCK_DIR "/lock_gr",
       false},
      {"a lock file replaced by a FIFO", "rm " QUON_LOCK_DIR "/lock_gr && mkfifo " QUON_LOCK_DIR "/lock_gr", false},
  };
  // Memory file systems stamp with the coarse clock's ticks, others (taken
  // as) to two seconds.
  fresh_lock_dir();
  struct statfs fs;
  ASSERT_EQ(statfs(QUON_LOCK_DIR, &fs), 0);
  const useconds_t settle = fs.f_type == TMPFS_MAGIC ? 20 * 1000 : 2100 * 1000;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fresh_lock_dir();
    ASSERT_EQ(QLIBCILockCheckDir(), 0);
    usleep(settle);
    for (int i = 0; i < 2; ++i) {  // the first lists and remembers, the second is answered from memory
      ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
      ASSERT_EQ(QLIBCFileUnlock(0x800), 0);
      ASSERT_TRUE(quon::locks::lock_dir_remembered());
    }
    ASSERT_EQ(std::system(c.change), 0);
    QLIBCErrSetEx(0, nullptr, 0);
    const int fds = fd_count();
    if (c.repaired) {
      ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
      EXPECT_FALSE(free_for_others(kInfoLock));
      ASSERT_EQ(QLIBCFileUnlock(0x800), 0);
      for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) {
        struct stat st;
        ASSERT_EQ(lstat(e->szPath, &st), 0) << e->szPath;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << e->szPath;
        EXPECT_EQ(st.st_mode & 07777, 0444u) << e->szPath;
      }
    } else {
      EXPECT_EQ(QLIBCFileLock(0x806, 0), -1);
      EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
      EXPECT_STREQ(QLIBCErrorGetFile(), "file_lock_check_dir");
      EXPECT_FALSE(quon::locks::lock_dir_remembered());
      struct stat st;
      ASSERT_EQ(lstat(kGroupLock.c_str(), &st), 0);
      EXPECT_FALSE(S_ISREG(st.st_mode));  // left as it was, never followed or reused
    }
    EXPECT_EQ(fd_count(), fds);
    unlink("/tmp/moved-lock");
  }
}
