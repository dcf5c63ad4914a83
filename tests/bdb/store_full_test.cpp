// A store on a full file system. Its own program: when the write-back at
// close fails, the engine keeps its handle's memory (it offers no way to
// release it then), which the sanitizer build is told to expect here only.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quon_test.hpp"

using quon_test::TempDir;

namespace {
bool put(BdbHandle *h, const std::string &key, const std::string &value) {
  return QLIBCBdbSet(h, key.data(), key.size(), value.data(), value.size()) == 0;
}
void reset_err() { QLIBCErrSetEx(0, nullptr, 0); }
int open_fds() {
  int n = 0;
  for (int fd = 0; fd < 1024; ++fd) n += fcntl(fd, F_GETFD) != -1;
  return n;
}
}  // namespace

// Fills the file system so that nothing more can be written.
void fill(const std::string &dir) {
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::string chunk(4096, 'f');
  while (write(fd, chunk.data(), chunk.size()) > 0) {
  }
  while (write(fd, chunk.data(), 1) > 0) {
  }
  close(fd);
}

class FullFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    mnt_ = dir_.file("small");
    ASSERT_EQ(mkdir(mnt_.c_str(), 0755), 0);
    ASSERT_EQ(mount("quon-small", mnt_.c_str(), "tmpfs", 0, "size=256k"), 0) << std::strerror(errno);
    fdsBefore_ = open_fds();
  }
  void TearDown() override {
    // Nothing of the store stays open, even though its pages were lost.
    EXPECT_EQ(open_fds(), fdsBefore_);
    EXPECT_EQ(umount(mnt_.c_str()), 0) << std::strerror(errno);
  }
  TempDir dir_;
  std::string mnt_;
  int fdsBefore_ = 0;
};

TEST_F(FullFileSystem, PutThatMustWriteAPageReportsNoSpace) {
  BdbHandle *h = QLIBCBdbOpen((mnt_ + "/s.db").c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(h, nullptr);
  fill(mnt_);
  const std::string value(3000, 'x');
  bool putFailed = false;
  // Pages are written back in the middle of a session only once the
  // handle's cache (16 MiB) is full: well past it.
  for (int i = 0; i < 12000 && !putFailed; ++i) {
    reset_err();
    putFailed = !put(h, "key" + std::to_string(i), value);
  }
  ASSERT_TRUE(putFailed);
  EXPECT_EQ(QLIBCErrGet(), ERR_NO_SPACE);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_set");
  EXPECT_TRUE(quon_test::log_contains("errno=28/No space left on device, db->put failed."));
  EXPECT_EQ(QLIBCBdbClose(h), 0);
}

TEST_F(FullFileSystem, CloseReportsTheLostWriteBackAndStillReturnsZero) {
  BdbHandle *h = QLIBCBdbOpen((mnt_ + "/s.db").c_str(), O_RDWR | O_CREAT, 0);
  ASSERT_NE(h, nullptr);
  fill(mnt_);
  ASSERT_TRUE(put(h, "k", "small enough to stay in the cache"));
  quon_test::clear_log();
  reset_err();
  EXPECT_EQ(QLIBCBdbClose(h), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_NO_SPACE);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_close");
  EXPECT_TRUE(quon_test::log_contains("errno=28/No space left on device, db->close failed."));
}
