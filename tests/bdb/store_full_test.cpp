// Write-backs that cannot be completed (a full file system, a rename that
// fails): the close reports it, leaves the store as the last successful
// close left it, and releases everything the handle held (the sanitizer
// build checks the memory, the fixtures the descriptors).
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <map>
#include <fcntl.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "quon_test.hpp"

using quon_test::TempDir;
using quon_test::clear_err;

namespace {
bool put(BdbHandle *h, const std::string &key, const std::string &value) {
  return QLIBCBdbSet(h, key.data(), key.size(), value.data(), value.size()) == 0;
}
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
    clear_err();
    putFailed = !put(h, "key" + std::to_string(i), value);
  }
  ASSERT_TRUE(putFailed);
  EXPECT_EQ(QLIBCErrGet(), ERR_NO_SPACE);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_set");
  EXPECT_TRUE(quon_test::log_contains("errno=28/No space left on device, db->put failed."));
  EXPECT_EQ(QLIBCBdbClose(h), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_NO_SPACE);
}

// Names in a directory, to see that no private copy is left behind.
std::vector<std::string> entries(const std::string &dir) {
  std::vector<std::string> out;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::map<std::string, std::string> records(const std::string &path) {
  std::map<std::string, std::string> out;
  BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDONLY, 0);
  if (h == nullptr) return {{"<open failed>", std::to_string(QLIBCErrGet())}};
  void *k = nullptr, *v = nullptr;
  size_t ck = 0, cv = 0;
  QLIBCBdbCursorSetType(h, BDB_CURSOR_FIRST);
  while (QLIBCBdbCursorGet(h, 0, &k, &ck, &v, &cv) == 0) {
    QLIBCBdbCursorSetType(h, BDB_CURSOR_NEXT);
    out.emplace(std::string(static_cast<char *>(k), ck), std::string(static_cast<char *>(v), cv));
  }
  QLIBCBdbFree(k);
  QLIBCBdbFree(v);
  QLIBCBdbClose(h);
  return out;
}

TEST_F(FullFileSystem, CloseThatCannotWriteBackFailsAndKeepsThePreviousStore) {
  const std::string path = mnt_ + "/s.db";
  std::map<std::string, std::string> old;
  {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 500; ++i) {
      const std::string k = "old" + std::to_string(i), v(40, static_cast<char>('a' + i % 26));
      ASSERT_TRUE(put(h, k, v));
      old[k] = v;
    }
    ASSERT_EQ(QLIBCBdbClose(h), 0);
  }
  ASSERT_EQ(records(path), old);

  // A writer rebuilding the store (a copy, then O_TRUNC) and one adding to
  // it: 3,000 new records do not fit what is left.
  for (int flags : {O_RDWR, O_RDWR | O_TRUNC}) {
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), flags, 0);
    ASSERT_NE(h, nullptr) << flags;
    for (int i = 0; i < 3000; ++i) ASSERT_TRUE(put(h, "new" + std::to_string(i), std::string(60, 'n')));
    quon_test::clear_log();
    clear_err();
    EXPECT_EQ(QLIBCBdbClose(h), -1) << flags;
    EXPECT_EQ(QLIBCErrGet(), ERR_NO_SPACE) << flags;
    EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_close");
    EXPECT_TRUE(quon_test::log_contains("errno=28/No space left on device, db->close failed."));
    EXPECT_EQ(records(path), old) << flags;
    EXPECT_EQ(entries(mnt_), std::vector<std::string>{"s.db"}) << flags;
  }
}

// The rename at the end of a write-back fails: the private copy was removed
// by someone else, or the store's path now names a directory. The close
// reports it, nothing is lost that was in place, and nothing stays open.
constexpr const char *kMountSource = "/tmp/quon-store-mount-source";

TEST(FailedRename, CloseReportsItAndReleasesTheHandle) {
  TempDir dir;
  const std::string path = dir.file("s.db");
  const std::map<std::string, std::string> old = {{"old", "value"}};
  struct Case {
    const char *name;
    void (*interfere)(const std::string &dir, const std::string &path);
  };
  const Case cases[] = {
      // The copy has no name to take away: a mount point at the store's
      // name refuses the rename instead.
      {"store is a mount point",
       [](const std::string &, const std::string &p) {
         quon_test::write_file(kMountSource, "");
         ASSERT_EQ(mount(kMountSource, p.c_str(), nullptr, MS_BIND, nullptr), 0);
       }},
      {"store replaced by a directory",
       [](const std::string &, const std::string &p) {
         ASSERT_EQ(rename(p.c_str(), (p + ".saved").c_str()), 0);
         ASSERT_EQ(mkdir(p.c_str(), 0755), 0);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    {
      BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0);
      ASSERT_NE(h, nullptr);
      ASSERT_TRUE(put(h, "old", "value"));
      ASSERT_EQ(QLIBCBdbClose(h), 0);
    }
    const int fdsBefore = open_fds();
    BdbHandle *h = QLIBCBdbOpen(path.c_str(), O_RDWR, 0);
    ASSERT_NE(h, nullptr);
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(put(h, "new" + std::to_string(i), std::string(60, 'n')));
    c.interfere(dir.path(), path);
    clear_err();
    EXPECT_EQ(QLIBCBdbClose(h), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_RENAME_FAILED);
    EXPECT_EQ(open_fds(), fdsBefore);
    if (umount2(path.c_str(), 0) == 0) unlink(kMountSource);
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      ASSERT_EQ(rmdir(path.c_str()), 0);
      ASSERT_EQ(rename((path + ".saved").c_str(), path.c_str()), 0);
    }
    EXPECT_EQ(records(path), old);
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"s.db"});
  }
}
