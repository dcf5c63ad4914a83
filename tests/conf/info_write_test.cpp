// Writing the information files under the info lock: set, remove, concurrent writers, setters.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <chrono>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "conf_child.hpp"
#include "quon_test.hpp"

using conf_test::in_child;
using conf_test::kCurrent;
using conf_test::set_info_files;
using quon_test::read_file;
using quon_test::write_file;

namespace {

constexpr const char kInfoLock[] = "/run/zuzurar/lock/lock_quoninfo";

class InfoWrite : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/run/zuzurar", 0755);
    mkdir("/run/zuzurar/lock", 0755);
  }
};

// Whether another process could take the info lock right now.
bool info_lock_free() {
  return in_child([] {
    int fd = open(kInfoLock, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;  // never created: nobody holds it
    return flock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
  }) == 1;
}

// Holds the info lock from another process until the returned pipe's write
// end is closed.
struct LockHolder {
  pid_t pid = -1;
  int release = -1;
  LockHolder() {
    int go[2], ready[2];
    if (pipe(go) != 0 || pipe(ready) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(go[1]);
      close(ready[0]);
      int fd = open(kInfoLock, O_RDONLY | O_CREAT | O_CLOEXEC, 0444);
      char c = (fd >= 0 && flock(fd, LOCK_EX) == 0) ? 1 : 0;
      if (write(ready[1], &c, 1) != 1) _exit(1);
      (void)read(go[0], &c, 1);  // until the parent closes its end
      _exit(0);
    }
    close(go[0]);
    close(ready[1]);
    char c = 0;
    if (read(ready[0], &c, 1) != 1 || c != 1) ADD_FAILURE() << "helper could not lock";
    close(ready[0]);
    release = go[1];
  }
  ~LockHolder() {
    if (release >= 0) close(release);
    int st;
    if (pid > 0) waitpid(pid, &st, 0);
  }
};

}  // namespace

TEST_F(InfoWrite, SetStoresQuotedPairAndReadsBack) {
  set_info_files("k=\"factory\"\n", "# settings\nk=old\nother=\"1\"\nk=\"dropped\"\n");
  ASSERT_EQ(QLIBCINFOSetKeyValue("k", "new value"), 0);
  EXPECT_EQ(read_file(kCurrent), "# settings\nk=\"new value\"\nother=\"1\"\n");
  ASSERT_EQ(QLIBCINFOSetKeyValue("added", "a=b \"c\""), 0);
  EXPECT_EQ(read_file(kCurrent), "# settings\nk=\"new value\"\nother=\"1\"\nadded=\"a=b \"c\"\"\n");
  char out[32];
  ASSERT_GT(QLIBCFileGetKeyValue(kCurrent, "added", out, sizeof out, 0), 0);
  EXPECT_STREQ(out, "a=b \"c\"");
  EXPECT_EQ(read_file(conf_test::kFactory), "k=\"factory\"\n");  // never written
  EXPECT_TRUE(info_lock_free());

  // A missing current file is created with the pair.
  set_info_files(nullptr, nullptr);
  ASSERT_EQ(QLIBCINFOSetKeyValue("fresh", ""), 0);
  EXPECT_EQ(read_file(kCurrent), "fresh=\"\"\n");
}

// Pairs that could not be read back as written are refused before the
// file is touched: a line break would plant lines of the caller's choosing.
TEST_F(InfoWrite, SetRefusesPairsThatDoNotReadBack) {
  struct {
    const char *key, *value;
  } cases[] = {
      {nullptr, "v"},       {"k", nullptr},          {"", "v"},
      {"k\nevil", "v"},     {"k", "v\nadmin=\"yes\""}, {"a=b", "v"},
      {"#k", "v"},          {";k", "v"},             {" k", "v"},
      {"k\t", "v"},         {"\"k\"", "v"},          {"k\r", "v"},
  };
  const std::string before = "keep=\"1\"\n";
  for (const auto &c : cases) {
    set_info_files(nullptr, before.c_str());
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCINFOSetKeyValue(c.key, c.value), -1) << (c.key ? c.key : "NULL");
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << (c.key ? c.key : "NULL");
    EXPECT_EQ(read_file(kCurrent), before) << (c.key ? c.key : "NULL");
  }
  EXPECT_TRUE(info_lock_free());
}

// The lock is released after a failed write too.
TEST_F(InfoWrite, FailedWriteReleasesTheLock) {
  unlink(kCurrent);
  ASSERT_EQ(mkdir(kCurrent, 0755), 0);  // cannot be rewritten
  EXPECT_EQ(QLIBCINFOSetKeyValue("k", "v"), -1);
  EXPECT_NE(QLIBCErrGet(), 0);
  EXPECT_TRUE(info_lock_free());
  EXPECT_EQ(QLIBCINFORemoveKey("k"), -1);
  EXPECT_TRUE(info_lock_free());
  ASSERT_EQ(rmdir(kCurrent), 0);
  EXPECT_EQ(QLIBCINFOSetKeyValue("k", "v"), 0);
}

TEST_F(InfoWrite, RemoveKeyCases) {
  set_info_files(nullptr, "a=\"1\"\nb=\"2\"\na=\"3\"\n#a=\"4\"\n");
  EXPECT_EQ(QLIBCINFORemoveKey("a"), 2);
  EXPECT_EQ(read_file(kCurrent), "b=\"2\"\n#a=\"4\"\n");
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCINFORemoveKey("a"), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_EQ(read_file(kCurrent), "b=\"2\"\n#a=\"4\"\n");
  EXPECT_EQ(QLIBCINFORemoveKey(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_TRUE(info_lock_free());
}

// Another process holding the info lock for longer than the limit: both
// writers give up after about five seconds and change nothing.
TEST_F(InfoWrite, WritersGiveUpWhenTheLockIsHeld) {
  set_info_files(nullptr, "k=\"1\"\n");
  LockHolder holder;
  struct {
    const char *name;
    int (*op)();
  } ops[] = {
      {"set", [] { return QLIBCINFOSetKeyValue("k", "2"); }},
      {"remove", [] { return QLIBCINFORemoveKey("k"); }},
  };
  for (const auto &o : ops) {
    QLIBCErrSetEx(0, nullptr, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(o.op(), -1) << o.name;
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED) << o.name;
    EXPECT_GE(waited, 4.9) << o.name;  // the limit, not one attempt
    EXPECT_EQ(read_file(kCurrent), "k=\"1\"\n") << o.name;
  }
}

// Writers in several processes at once, each setting keys of its own: the
// lock serialises the rewrites, so no pair is lost.
TEST_F(InfoWrite, ConcurrentWritersLoseNothing) {
  set_info_files(nullptr, "base=\"0\"\n");
  constexpr int kProcs = 6, kKeys = 15;
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int bad = 0;
      for (int k = 0; k < kKeys; ++k) {
        std::string key = "p" + std::to_string(p) + "_k" + std::to_string(k);
        if (QLIBCINFOSetKeyValue(key.c_str(), std::to_string(p * 100 + k).c_str()) != 0) ++bad;
      }
      _exit(bad);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "failed writes: " << WEXITSTATUS(st);
  }
  for (int p = 0; p < kProcs; ++p)
    for (int k = 0; k < kKeys; ++k) {
      std::string key = "p" + std::to_string(p) + "_k" + std::to_string(k);
      char out[16];
      ASSERT_GT(QLIBCFileGetKeyValue(kCurrent, key.c_str(), out, sizeof out, 0), 0) << key;
      EXPECT_EQ(std::string(out), std::to_string(p * 100 + k)) << key;
    }
  char out[16];
  EXPECT_GT(QLIBCFileGetKeyValue(kCurrent, "base", out, sizeof out, 0), 0);
}

TEST_F(InfoWrite, PxmTimeoutSetCases) {
  for (int bad : {0, -5}) {
    set_info_files(nullptr, "pxmtimeout=\"20\"\n");
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCConfSetPXMTimeout(bad), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_EQ(read_file(kCurrent), "pxmtimeout=\"20\"\n");
  }
  set_info_files(nullptr, "other=\"x\"\n");
  ASSERT_EQ(QLIBCConfSetPXMTimeout(30), 0);
  EXPECT_EQ(read_file(kCurrent), "other=\"x\"\npxmtimeout=\"30\"\n");
  EXPECT_EQ(QLIBCConfGetPXMTimeout(), 30);
  ASSERT_EQ(QLIBCConfSetPXMTimeout(2147483647), 0);
  EXPECT_EQ(QLIBCConfGetPXMTimeout(), 2147483647);
}

TEST_F(InfoWrite, CodePageSetCases) {
  struct {
    int type;
    const char *name;
    int rc;
    const char *file;    // the current file afterwards
    const char *logged;  // nullptr: nothing logged
  } cases[] = {
      {1, "Jpn", 0, "x=\"1\"\ncodepage=\"Jpn\"\n", nullptr},
      {4, "chs", 0, "x=\"1\"\ncodepage_mediaservice=\"chs\"\n", nullptr},
      {2, "enu", -1, "x=\"1\"\n", "Bad parameter (2)."},
      {3, "enu", -1, "x=\"1\"\n", "Bad parameter (3)."},
      {1, "xyz", -1, "x=\"1\"\n", "Bad parameter (xyz)."},
      {5, "enu", -1, "x=\"1\"\n", "Bad parameter (enu)."},
      {1, nullptr, -1, "x=\"1\"\n", "Bad parameter."},
  };
  for (const auto &c : cases) {
    set_info_files(nullptr, "x=\"1\"\n");
    QLIBCErrSetEx(0, nullptr, 0);
    quon_test::clear_log();
    const std::string what = std::to_string(c.type) + " " + (c.name ? c.name : "NULL");
    EXPECT_EQ(QLIBCCodePageSet(c.type, c.name), c.rc) << what;
    EXPECT_EQ(read_file(kCurrent), c.file) << what;
    if (c.rc != 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << what;
    }
    if (c.logged) {
      EXPECT_TRUE(quon_test::log_contains(std::string("conf_code_page_set:")) &&
                  quon_test::log_contains(c.logged))
          << what;
    } else {
      EXPECT_TRUE(quon_test::log_lines().empty()) << what;
    }
  }
  // What is stored reads back.
  set_info_files(nullptr, "");
  ASSERT_EQ(QLIBCCodePageSet(1, "Jpn"), 0);
  unsigned id = 0;
  ASSERT_EQ(QLIBCCodePageGet(1, &id), 0);
  EXPECT_EQ(id, 11u);
  ASSERT_EQ(QLIBCCodePageSet(1, "rus"), 0);
  ASSERT_EQ(QLIBCCodePageGet(2, &id), 0);
  EXPECT_EQ(id, 9u);
}

// A failed write of the setting keeps the writer's code and logs the name.
TEST_F(InfoWrite, CodePageSetKeepsTheWritersCode) {
  set_info_files(nullptr, "x=\"1\"\n");
  LockHolder holder;
  quon_test::clear_log();
  EXPECT_EQ(QLIBCCodePageSet(1, "enu"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
  EXPECT_TRUE(quon_test::log_contains("Failed to set key value (enu)."));
  EXPECT_EQ(read_file(kCurrent), "x=\"1\"\n");
}
