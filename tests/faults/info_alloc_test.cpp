// Every allocation of the information-file accessors fails in turn: readers
// fall back to their neutral answer, writers fail with a code, leave the
// file as it was and the info lock free, and nothing leaks.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fault_driver.hpp"
#include "quon_test.hpp"

using quon_fault::expect_clean_failures;

namespace {

constexpr const char kCurrent[] = "/etc/quoninfo.conf";
constexpr const char kFactory[] = "/etc.defaults/quoninfo.conf";
constexpr const char kInfoLock[] = "/run/zuzurar/lock/lock_quoninfo";

// Fixtures are written and read inside the operations without allocating,
// so that only the library's allocations are counted and failed.
using quon_test::file_holds_noalloc;
using quon_test::write_file_noalloc;
bool lock_free() {
  int fd = open(kInfoLock, O_RDONLY | O_CLOEXEC);
  bool free = fd < 0 || flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) close(fd);
  return free;
}

class InfoAlloc : public ::testing::Test {
 protected:
  void SetUp() override {
    mkdir("/run/zuzurar", 0755);
    mkdir("/run/zuzurar/lock", 0755);
    quon_test::write_file(kFactory,
                          "supportraid=\"yes\"\nmaxlanport=\"4\"\nunique=\"talvenix_purley_rk9100\"\n");
  }
};

}  // namespace

TEST_F(InfoAlloc, Readers) {
  quon_test::write_file(kCurrent, "pxmtimeout=\"30\"\ncodepage=\"jpn\"\nrunsystemdr=\"yes\"\n");
  const auto codes = {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED};
  expect_clean_failures("QLIBCSupportGet", [] { return QLIBCSupportGet("supportraid") == 1; }, codes);
  expect_clean_failures("QLIBCSupportRKSeries", [] { return QLIBCSupportRKSeries() == 1; }, codes);
  expect_clean_failures("QLIBCMaxLanPortGet", [] { return QLIBCMaxLanPortGet() == 4; }, codes);
  expect_clean_failures("QLIBCConfGetPXMTimeout", [] { return QLIBCConfGetPXMTimeout() == 30; }, codes);
  expect_clean_failures("QLIBCCodePageGet", [] {
    unsigned id = 0;
    return QLIBCCodePageGet(1, &id) == 0 && id == 11;
  }, codes);
  // Asked afresh each run: the markers are removed first.
  expect_clean_failures("QLIBCIsSystemDRRunning", [] {
    unlink("/tmp/.systemdr.running");
    unlink("/tmp/.systemdr.not.running");
    return QLIBCIsSystemDRRunning() == 1;
  }, codes);
}

TEST_F(InfoAlloc, Writers) {
  const auto codes = {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, ERR_LOCK_FAILED, ERR_WRITE_FAILED};
  expect_clean_failures("QLIBCINFOSetKeyValue", [] {
    if (!write_file_noalloc(kCurrent, "a=\"1\"\nk=\"old\"\n")) return false;
    bool ok = QLIBCINFOSetKeyValue("k", "new") == 0;
    EXPECT_TRUE(lock_free());
    if (!ok) {
      EXPECT_TRUE(file_holds_noalloc(kCurrent, "a=\"1\"\nk=\"old\"\n"));
    }
    return ok && file_holds_noalloc(kCurrent, "a=\"1\"\nk=\"new\"\n");
  }, codes);
  expect_clean_failures("QLIBCINFORemoveKey", [] {
    if (!write_file_noalloc(kCurrent, "a=\"1\"\nk=\"old\"\n")) return false;
    int r = QLIBCINFORemoveKey("k");
    EXPECT_TRUE(lock_free());
    if (r != 1) {
      EXPECT_TRUE(file_holds_noalloc(kCurrent, "a=\"1\"\nk=\"old\"\n"));
    }
    return r == 1 && file_holds_noalloc(kCurrent, "a=\"1\"\n");
    // A file that cannot be opened (fopen out of memory) is refused by the
    // removal without a code of its own, as for a missing file.
  }, {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED, ERR_LOCK_FAILED, ERR_WRITE_FAILED, 0});
  expect_clean_failures("QLIBCCodePageSet", [] {
    if (!write_file_noalloc(kCurrent, "codepage=\"enu\"\n")) return false;
    bool ok = QLIBCCodePageSet(1, "rus") == 0;
    if (!ok) {
      EXPECT_TRUE(file_holds_noalloc(kCurrent, "codepage=\"enu\"\n"));
    }
    return ok && file_holds_noalloc(kCurrent, "codepage=\"rus\"\n");
  }, codes);
}

TEST_F(InfoAlloc, MirrorFiles) {
  quon_test::write_file(kCurrent, "mirror=\"abc\"\n");
  const auto codes = {ERR_OUT_OF_MEMORY, ERR_OPEN_FAILED};
  expect_clean_failures("QLIBCInfoCopyKeyValToTmp", [] {
    unlink("/tmp/mirror");
    bool ok = QLIBCInfoCopyKeyValToTmp("mirror") == 0;
    if (!ok) {
      EXPECT_NE(access("/tmp/mirror", F_OK), 0);
    }
    return ok && file_holds_noalloc("/tmp/mirror", "abc");
  }, codes);
  expect_clean_failures("QLIBCInfoGetKeyValFromTmp", [] {
    char out[8] = {};
    return QLIBCInfoGetKeyValFromTmp("mirror", out, sizeof out) == 0 && std::strcmp(out, "abc") == 0;
  }, codes);
}
