// Hidden time-stamp records: the configuration time stamp and rebuild
// detection, and the per-file modification times.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "quon_test.hpp"
#include "store_fixture.hpp"

using quon_test::TempDir;
using quon_test::clear_err;
using namespace store_test;

namespace {

// Sets access and modification time alike, in whole seconds. It has to return void, because
// ASSERT_EQ leaves the function with a plain return.
void set_mtime(const std::string &path, time_t t) {
  struct timeval tv[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), tv), 0);
}

// Reads a raw record value as a host-order integer. A wrong length fails the test but does not
// stop it, so the copy is capped at the bytes present and any missing ones stay zero.
uint64_t stamp_of(const std::string &value) {
  uint64_t v = 0;
  EXPECT_EQ(value.size(), 8u);
  std::memcpy(&v, value.data(), std::min<size_t>(8, value.size()));
  return v;
}

}  // namespace

TEST(ConfSyncTime, RebuildDetectionFollowsTheStoredStamp) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_NE(s, nullptr);
  clear_err();
  // With no stamp stored the answer is -1, distinct from 0 for a matching stamp and 1 for a
  // differing one.
  EXPECT_EQ(QLIBCBdbIsNeedToRebuild(s.get(), 5), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  void *buf = nullptr;
  EXPECT_EQ(QLIBCBdbConfSyncTimeGet(s.get(), &buf), -1);
  EXPECT_EQ(buf, nullptr);

  ASSERT_EQ(QLIBCBdbConfSyncTimeSet(s.get(), 5), 0);
  EXPECT_EQ(QLIBCBdbIsNeedToRebuild(s.get(), 5), 0);
  EXPECT_EQ(QLIBCBdbIsNeedToRebuild(s.get(), 6), 1);
  // The top bit is set and the two halves differ, so a stamp cut to 32 bits or handled as a small
  // signed number would not compare equal.
  const uint64_t big = 0xFEDCBA9876543210ull;
  ASSERT_EQ(QLIBCBdbConfSyncTimeSet(s.get(), big), 0);
  EXPECT_EQ(QLIBCBdbIsNeedToRebuild(s.get(), big), 0);
  ASSERT_EQ(QLIBCBdbConfSyncTimeGet(s.get(), &buf), 0);
  ASSERT_NE(buf, nullptr);
  uint64_t got;
  // The value comes back as an untyped buffer that the caller must release with QLIBCBdbFree.
  std::memcpy(&got, buf, 8);
  EXPECT_EQ(got, big);
  QLIBCBdbFree(buf);

  // The record: 15 key bytes without a NUL, 8 value bytes in host order.
  const Records all = walk(s.get(), 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].first, "#QUON@SYNC@TIME");
  EXPECT_EQ(stamp_of(all[0].second), big);
}

TEST(ConfSyncTime, OneRecordEvenWithDuplicatesAndForeignLengthsRefused) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"), O_RDWR | O_CREAT, 1);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(QLIBCBdbConfSyncTimeSet(s.get(), 1), 0);
  // A plain insert into a store that allows duplicates would leave both 1 and 2 under the key. The
  // set has to replace, leaving one record that holds 2.
  ASSERT_EQ(QLIBCBdbConfSyncTimeSet(s.get(), 2), 0);
  const Records all = walk(s.get(), 0);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(stamp_of(all[0].second), 2u);

  // A record of another length under the key is never read past its end.
  ASSERT_TRUE(put(s.get(), "#QUON@SYNC@TIME", "abc"));
  void *buf = nullptr;
  clear_err();
  EXPECT_EQ(QLIBCBdbConfSyncTimeGet(s.get(), &buf), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
  EXPECT_EQ(buf, nullptr);
  // 2 was the last good stamp, so -1 here shows that the refused read is passed on and not taken
  // for a match.
  EXPECT_EQ(QLIBCBdbIsNeedToRebuild(s.get(), 2), -1);

  clear_err();
  EXPECT_EQ(QLIBCBdbConfSyncTimeSet(nullptr, 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_conf_sync_time_set");
  EXPECT_EQ(QLIBCBdbConfSyncTimeGet(nullptr, &buf), -1);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_conf_sync_time_get");
  EXPECT_EQ(QLIBCBdbIsNeedToRebuild(nullptr, 1), -1);
  EXPECT_STREQ(QLIBCErrorGetFile(), "bdb_is_need_to_rebuild");
}

TEST(FileSyncTime, StoresTheModificationTimeUntilTheNextSet) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_NE(s, nullptr);
  const std::string src = dir.file("smb.conf");
  quon_test::write_file(src, "[global]\n");
  set_mtime(src, 1700000000);
  ASSERT_EQ(QLIBCBdbFileSyncTimeSet(s.get(), src.c_str()), 0);
  // The file now differs from the record. The get below must still give 1700000000, which proves
  // it reads the store and not the file.
  set_mtime(src, 1800000000);
  int64_t t = 0;
  ASSERT_EQ(QLIBCBdbFileSyncTimeGet(s.get(), src.c_str(), &t), 0);
  EXPECT_EQ(t, 1700000000);
  ASSERT_EQ(QLIBCBdbFileSyncTimeSet(s.get(), src.c_str()), 0);
  ASSERT_EQ(QLIBCBdbFileSyncTimeGet(s.get(), src.c_str(), &t), 0);
  EXPECT_EQ(t, 1800000000);

  // The name as given is the key: another path to the same file is not.
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  clear_err();
  EXPECT_EQ(QLIBCBdbFileSyncTimeGet(s.get(), "smb.conf", &t), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_EQ(QLIBCBdbFileSyncTimeGet(s.get(), "never.conf", &t), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);

  // The record: prefix, name and a NUL; hidden from a skipping cursor, next
  // to ordinary records.
  ASSERT_TRUE(put(s.get(), "a", "1"));
  ASSERT_EQ(QLIBCBdbConfSyncTimeSet(s.get(), 9), 0);
  const Records all = walk(s.get(), 0);
  ASSERT_EQ(all.size(), 3u);
  // The configuration key is a leading part of the file key and so sorts before it; '#' sorts
  // before 'a', which puts the ordinary record last.
  EXPECT_EQ(all[0].first, "#QUON@SYNC@TIME");
  EXPECT_EQ(all[1].first, "#QUON@SYNC@TIME@" + src + std::string(1, '\0'));
  EXPECT_EQ(stamp_of(all[1].second), 1800000000u);
  EXPECT_EQ(walk(s.get(), 1), (Records{{"a", "1"}}));
}

TEST(FileSyncTime, Failures) {
  TempDir dir;
  Store s = open_store(dir.file("s.db"));
  ASSERT_NE(s, nullptr);
  const std::string missing = dir.file("missing.conf");
  int64_t t = 0;
  struct {
    const char *what;
    int rc;
    int code;
    const char *unit;
  } got[8];
  int n = 0;
  // The call under test runs while the arguments are evaluated, so the error read here is its own.
  // Clearing it afterwards keeps one case from passing on the error of the one before. Only the
  // unit pointer is kept, not its text.
  auto note = [&](const char *what, int rc) {
    got[n++] = {what, rc, QLIBCErrGet(), QLIBCErrorGetFile()};
    clear_err();
  };
  clear_err();
  note("missing file", QLIBCBdbFileSyncTimeSet(s.get(), missing.c_str()));
  // 240 characters with the prefix and the NUL need 257 bytes: refused
  // before the file system is asked (the name exists nowhere).
  const std::string longName(240, 'n'), fits(239, 'n');
  note("240 characters", QLIBCBdbFileSyncTimeSet(s.get(), longName.c_str()));
  // The prefix takes 16 bytes, so 16 + 239 + 1 = 256 just fits. The call gets as far as the file
  // system and fails there instead.
  note("239 characters, missing", QLIBCBdbFileSyncTimeSet(s.get(), fits.c_str()));
  note("get, name too long", QLIBCBdbFileSyncTimeGet(s.get(), longName.c_str(), &t));
  note("set, NULL store", QLIBCBdbFileSyncTimeSet(nullptr, "x"));
  note("set, NULL name", QLIBCBdbFileSyncTimeSet(s.get(), nullptr));
  note("get, NULL name", QLIBCBdbFileSyncTimeGet(s.get(), nullptr, &t));
  note("get, NULL time", QLIBCBdbFileSyncTimeGet(s.get(), "x", nullptr));
  // Matched to the notes above by position, so a new case needs an entry at the same place in both
  // and room in got.
  const struct {
    int code;
    const char *unit;
  } want[] = {{ERR_STAT_FAILED, "bdb_file_sync_time_set"},
              {ERR_BUFFER_TOO_SMALL, "bdb_file_sync_time_set"},
              {ERR_STAT_FAILED, "bdb_file_sync_time_set"},
              {ERR_SNPRINTF_TRUNCATED, nullptr},
              {ERR_BAD_PARAMETER, "bdb_file_sync_time_set"},
              {ERR_BAD_PARAMETER, "bdb_file_sync_time_set"},
              {ERR_BAD_PARAMETER, "bdb_file_sync_time_get"},
              {ERR_BAD_PARAMETER, "bdb_file_sync_time_get"}};
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(got[i].rc, -1) << got[i].what;
    EXPECT_EQ(got[i].code, want[i].code) << got[i].what;
    // A null unit means the name is not checked for that case; EXPECT_STREQ would otherwise demand
    // a null pointer.
    if (want[i].unit) {
      EXPECT_STREQ(got[i].unit, want[i].unit) << got[i].what;
    }
  }
  // These match the logged text letter for letter, including both spellings of the null constant.
  EXPECT_TRUE(quon_test::log_contains("Invaild Argument (NULL != szFileName)=[0]"));
  EXPECT_TRUE(quon_test::log_contains("Invaild Argument (NULL != ptimeSync)=[0]"));
  EXPECT_TRUE(quon_test::log_contains("Invaild Argument (((void *)0) != szFileName)=[0]"));

  // A record of another length under a file key.
  const std::string key = "#QUON@SYNC@TIME@odd" + std::string(1, '\0');
  ASSERT_TRUE(put(s.get(), key, "1234"));
  EXPECT_EQ(QLIBCBdbFileSyncTimeGet(s.get(), "odd", &t), -1);
  // This code, and not ERR_KEY_NOT_FOUND, shows that the hand-built key with its closing NUL was
  // found and that its 4-byte value was refused.
  EXPECT_EQ(QLIBCErrGet(), ERR_READ_FAILED);
}
