// Information-file accessors: support values, model limits, the PXM timeout, the mirror under /tmp.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "conf_child.hpp"
#include "quon_test.hpp"

using conf_test::in_child;
using conf_test::kCurrent;
using conf_test::kFactory;
using conf_test::set_info_files;
using quon_test::file_exists;
using quon_test::read_file;
using quon_test::write_file;

TEST(SupportGet, ValueCases) {
  struct {
    const char *factory;
    int want;
  } cases[] = {
      {"k=\"yes\"\n", 1},       {"k=\"YES\"\n", 1},  {"k=\"Yes\"\n", 1},   {"k=yes\n", 1},
      {"k=\"yes please\"\n", 0}, {"k=\"true\"\n", 0}, {"k=\"1\"\n", 0},     {"k=\"\"\n", 0},
      {"other=\"yes\"\n", 0},    {"k=\"yes!\"\n", 0}, {"k=\"no\"\nk=\"yes\"\n", 0},
      {"#k=\"yes\"\n", 0},
  };
  for (const auto &c : cases) {
    set_info_files(c.factory, "k=\"yes\"\n");  // the current file never counts
    EXPECT_EQ(QLIBCSupportGet("k"), c.want) << c.factory;
  }
  set_info_files(nullptr, "k=\"yes\"\n");
  EXPECT_EQ(QLIBCSupportGet("k"), 0);
  EXPECT_EQ(QLIBCSupportGet(nullptr), 0);
}

TEST(ModelLimits, LanPortsAndSystemRaidDisks) {
  struct {
    const char *factory;
    int lan, sysRaid;
    bool lanLogged;
  } cases[] = {
      {"maxdisks=\"8\"\nmaxlanport=\"4\"\nmax_sys_raid_disks=\"2\"\n", 4, 2, false},
      {"maxdisks=\"8\"\n", 0, 8, true},
      {"maxdisks=\"8\"\nmaxlanport=\nmax_sys_raid_disks=\n", 0, 8, true},
      // An empty quoted value is a value: atoi makes it 0, nothing is logged.
      {"maxdisks=\"8\"\nmaxlanport=\"\"\nmax_sys_raid_disks=\"\"\n", 0, 0, false},
      {"maxdisks=\"8\"\nmaxlanport=\"2x\"\nmax_sys_raid_disks=\"12\"\n", 2, 12, false},
  };
  for (const auto &c : cases) {
    set_info_files(c.factory, nullptr);
    int rc = in_child([&] {
      quon_test::clear_log();
      int lan = QLIBCMaxLanPortGet();
      bool logged = quon_test::log_contains(
          "conf_max_lan_port_get:") &&
          quon_test::log_contains("Failed to QLIBCFileGetKeyValue(/etc.defaults/quoninfo.conf,maxlanport)");
      if (lan != c.lan) return 1;
      if (logged != c.lanLogged) return 2;
      if (QLIBCMaxSysRaidDiskGet() != c.sysRaid) return 3;
      return 0;
    });
    EXPECT_EQ(rc, 0) << c.factory;
  }
}

// The slot count is remembered after the first successful read only; each
// failed read logs and is tried again.
TEST(ModelLimits, SlotCountRememberedOnceRead) {
  set_info_files("other=\"1\"\n", nullptr);
  int rc = in_child([] {
    quon_test::clear_log();
    if (QLIBCMaxDiskGet() != 0 || QLIBCMaxDiskGet() != 0) return 1;
    if (quon_test::log_lines().size() != 2) return 2;
    if (!quon_test::log_contains(
            "Failed to QLIBCFileGetKeyValue(/etc.defaults/quoninfo.conf,maxdisks)"))
      return 3;
    write_file(kFactory, "maxdisks=\"12\"\n");
    if (QLIBCMaxDiskGet() != 12) return 4;
    write_file(kFactory, "maxdisks=\"4\"\n");
    if (QLIBCMaxDiskGet() != 12) return 5;
    unlink(kFactory);
    quon_test::clear_log();
    if (QLIBCMaxDiskGet() != 12 || !quon_test::log_lines().empty()) return 6;
    // Unsaid system RAID disks follow the remembered slot count.
    if (QLIBCMaxSysRaidDiskGet() != 12) return 7;
    return 0;
  });
  EXPECT_EQ(rc, 0);
}

TEST(PxmTimeout, ReadCases) {
  struct {
    const char *current;  // nullptr: no current file
    int want;
  } cases[] = {
      {"pxmtimeout=\"30\"\n", 30}, {"pxmtimeout=30\n", 30},    {"other=\"1\"\n", 15},
      {"pxmtimeout=\"0\"\n", 15},  {"pxmtimeout=\"-5\"\n", 15}, {"pxmtimeout=\"abc\"\n", 15},
      {"pxmtimeout=\"\"\n", 15},   {"pxmtimeout=\"7s\"\n", 7},  {nullptr, -1},
  };
  for (const auto &c : cases) {
    set_info_files("pxmtimeout=\"99\"\n", c.current);  // the factory file never counts
    EXPECT_EQ(QLIBCConfGetPXMTimeout(), c.want) << (c.current ? c.current : "(no file)");
  }
}

namespace {
bool exists_no_follow(const char *path) {
  struct stat st;
  return lstat(path, &st) == 0;
}
}  // namespace

TEST(InfoMirror, CopyThenReadBack) {
  set_info_files(nullptr, "mirror_key=\"abc\"\nother=\"x\"\n");
  unlink("/tmp/mirror_key");
  ASSERT_EQ(QLIBCInfoCopyKeyValToTmp("mirror_key"), 0);
  EXPECT_EQ(read_file("/tmp/mirror_key"), "abc");
  EXPECT_FALSE(exists_no_follow("/tmp/mirror_key.tmp"));
  struct stat st;
  ASSERT_EQ(lstat("/tmp/mirror_key", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  // Nothing else is left in /tmp by the copy (no stray temporary names).
  EXPECT_EQ(system("test -z \"$(ls -A /tmp | grep '^mirror_key.')\""), 0);

  char out[16] = "untouched";
  ASSERT_EQ(QLIBCInfoGetKeyValFromTmp("mirror_key", out, sizeof out), 0);
  EXPECT_STREQ(out, "abc");
  // The buffer bounds the read.
  char small[3];
  ASSERT_EQ(QLIBCInfoGetKeyValFromTmp("mirror_key", small, sizeof small), 0);
  EXPECT_STREQ(small, "ab");

  // An empty value mirrors as an empty file.
  write_file(kCurrent, "mirror_key=\"\"\n");
  ASSERT_EQ(QLIBCInfoCopyKeyValToTmp("mirror_key"), 0);
  EXPECT_EQ(read_file("/tmp/mirror_key"), "");

  // A new copy replaces the mirror whole.
  write_file(kCurrent, "mirror_key=\"z\"\n");
  ASSERT_EQ(QLIBCInfoCopyKeyValToTmp("mirror_key"), 0);
  EXPECT_EQ(read_file("/tmp/mirror_key"), "z");
  unlink("/tmp/mirror_key");
}

TEST(InfoMirror, CopyFailures) {
  set_info_files(nullptr, ("novalue=\nlong=\"" + std::string(64, 'v') + "\"\n").c_str());
  struct {
    const char *key;
    int code;  // recorded code, 0: nothing recorded
  } cases[] = {
      {"missing", ERR_KEY_NOT_FOUND},        // from the look-up
      {"novalue", ERR_KEY_NOT_FOUND},
      {"long", ERR_BUFFER_TOO_SMALL},        // values of 64 bytes and more
      {"../etc/passwd", ERR_BAD_PARAMETER},  // a key is one name under /tmp
      {"a/b", ERR_BAD_PARAMETER},
      {"..", ERR_BAD_PARAMETER},
      {"", ERR_BAD_PARAMETER},
  };
  for (const auto &c : cases) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCInfoCopyKeyValToTmp(c.key), -1) << c.key;
    EXPECT_EQ(QLIBCErrGet(), c.code) << c.key;
  }
  EXPECT_EQ(QLIBCInfoCopyKeyValToTmp(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_FALSE(exists_no_follow("/tmp/missing"));
  EXPECT_EQ(system("test -z \"$(ls -A /tmp | grep -E '^(missing|novalue|long)')\""), 0);
  EXPECT_FALSE(exists_no_follow("/etc/passwd.tmp"));
}

// "/tmp/%s.tmp" must fit 64 bytes for a copy (keys up to 54 bytes) and
// "/tmp/%s" for a read (keys up to 58 bytes).
TEST(InfoMirror, KeyLengthLimits) {
  std::string k54(54, 'k'), k55(55, 'k'), k58(58, 'm'), k59(59, 'm');
  set_info_files(nullptr, (k54 + "=\"v\"\n" + k55 + "=\"v\"\n").c_str());
  EXPECT_EQ(QLIBCInfoCopyKeyValToTmp(k54.c_str()), 0);
  EXPECT_EQ(QLIBCInfoCopyKeyValToTmp(k55.c_str()), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SNPRINTF_TRUNCATED);
  EXPECT_FALSE(exists_no_follow(("/tmp/" + k55).c_str()));

  write_file("/tmp/" + k58, "x");
  char out[8];
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp(k58.c_str(), out, sizeof out), 0);
  EXPECT_STREQ(out, "x");
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp(k59.c_str(), out, sizeof out), -1);
}

TEST(InfoMirror, ReadCases) {
  char out[32];
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp(nullptr, out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("k", nullptr, 4), -1);
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("k", out, 0), -1);
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("../etc/hostname", out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);

  QLIBCErrSetEx(0, nullptr, 0);
  unlink("/tmp/absent_mirror");
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("absent_mirror", out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), 0);  // a missing mirror records nothing

  write_file("/tmp/empty_mirror", "");
  std::strcpy(out, "untouched");
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("empty_mirror", out, sizeof out), 0);
  EXPECT_STREQ(out, "");

  write_file("/tmp/lines_mirror", "first\nsecond\n");
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("lines_mirror", out, sizeof out), 0);
  EXPECT_STREQ(out, "first\n");  // one line, as stored
}

// /tmp is shared with every user: a mirror that another user planted, or a
// link, is never read, and a copy never writes through a planted name.
TEST(InfoMirror, PlantedFilesAreNeitherTrustedNorFollowed) {
  char out[32];
  write_file("/tmp/planted", "evil");
  ASSERT_EQ(chown("/tmp/planted", 4321, 4321), 0);
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("planted", out, sizeof out), -1);

  write_file("/tmp/secret", "secret");
  ASSERT_EQ(symlink("/tmp/secret", "/tmp/linked"), 0);
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("linked", out, sizeof out), -1);

  ASSERT_EQ(mkfifo("/tmp/fifo_mirror", 0666), 0);
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("fifo_mirror", out, sizeof out), -1);  // and no hang

  // Links planted under both the temporary and the final name.
  write_file("/etc/victim", "keep");
  ASSERT_EQ(symlink("/etc/victim", "/tmp/target_key.tmp"), 0);
  ASSERT_EQ(symlink("/etc/victim", "/tmp/target_key"), 0);
  set_info_files(nullptr, "target_key=\"new\"\n");
  ASSERT_EQ(QLIBCInfoCopyKeyValToTmp("target_key"), 0);
  EXPECT_EQ(read_file("/etc/victim"), "keep");
  struct stat st;
  ASSERT_EQ(lstat("/tmp/target_key", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file("/tmp/target_key"), "new");
  EXPECT_EQ(QLIBCInfoGetKeyValFromTmp("target_key", out, sizeof out), 0);
  EXPECT_STREQ(out, "new");
}

// The mirror read takes one line as fgets does: libc's fgets on the same
// file is the oracle, for lines shorter, equal to and longer than the buffer.
TEST(InfoMirror, ReadMatchesFgets) {
  const std::string contents[] = {"", "v", "value\n", "value\nsecond\n", "\n\n", "no newline at all",
                                  std::string(300, 'x') + "\ntail", std::string("nul\0in", 6) + "\n"};
  for (const std::string &c : contents) {
    write_file("/tmp/oracle_mirror", c);
    for (unsigned cb : {1u, 2u, 6u, 7u, 64u, 512u}) {
      std::string want(cb, '\x7f'), got(cb, '\x7f');
      FILE *f = fopen("/tmp/oracle_mirror", "re");
      ASSERT_NE(f, nullptr);
      if (fgets(want.data(), static_cast<int>(cb), f) == nullptr) want[0] = '\0';
      fclose(f);
      ASSERT_EQ(QLIBCInfoGetKeyValFromTmp("oracle_mirror", got.data(), cb), 0);
      // Bytes up to and including the terminator agree.
      size_t end = want.find('\0', std::min<size_t>(std::strlen(want.c_str()), cb - 1));
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(got.substr(0, end + 1), want.substr(0, end + 1))
          << "content of " << c.size() << " bytes, buffer " << cb;
    }
  }
}
