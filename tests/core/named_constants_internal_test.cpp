// The extension header's named constants against what the library itself
// uses: the thread's lock table and the code-page converter names.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cctype>
#include <set>
#include <string>
#include <sys/stat.h>

#include "unicode/detail/convertor_cache.hpp"

namespace {

// A constant's value with its name as written.
struct Named {
  unsigned value;
  const char *macro;
};
// The value comes from expanding the constant, the text from #, which takes the argument exactly
// as written.
#define NAMED(name) {name, #name}
// An alias without parameters, so the argument reaches NAMED unexpanded. A forwarding macro with a
// parameter would replace the constant by its number first, and the expected file and converter
// names could no longer be derived from the text.
#define LOCK NAMED
#define CP NAMED

const Named kLocks[] = {
    LOCK(QUON_LOCK_QUONINFO),   LOCK(QUON_LOCK_PW),          LOCK(QUON_LOCK_GR),
    LOCK(QUON_LOCK_RC),         LOCK(QUON_LOCK_HOST),        LOCK(QUON_LOCK_SMB),
    LOCK(QUON_LOCK_EXPORTS),    LOCK(QUON_LOCK_NW),          LOCK(QUON_LOCK_APPLE),
    LOCK(QUON_LOCK_SNMP),       LOCK(QUON_LOCK_WIN),         LOCK(QUON_LOCK_TAPEBKP),
    LOCK(QUON_LOCK_CONNECT),    LOCK(QUON_LOCK_USBIDMAP),    LOCK(QUON_LOCK_DUSERUID),
    LOCK(QUON_LOCK_DUSERGID),   LOCK(QUON_LOCK_FSTAB),       LOCK(QUON_LOCK_HOTSWAP),
    LOCK(QUON_LOCK_SPACE),      LOCK(QUON_LOCK_TTYS1),       LOCK(QUON_LOCK_SRVMGR),
    LOCK(QUON_LOCK_QUONMOUNT),  LOCK(QUON_LOCK_LUNBKPTASK),  LOCK(QUON_LOCK_LUNBKP_ENV),
    LOCK(QUON_LOCK_PKG),        LOCK(QUON_LOCK_FTP_CURRLOG), LOCK(QUON_LOCK_SSHD_REFERNCE),
    LOCK(QUON_LOCK_SFTP_CURRLOG),
};

std::string lower(std::string s) {
  for (auto &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

const Named kPages[] = {
    CP(QUON_CP_UTF8),           CP(QUON_CP_UTF16),             CP(QUON_CP_WIN_ENGLISH),
    CP(QUON_CP_WIN_GREEK),      CP(QUON_CP_WIN_WESTEURO),      CP(QUON_CP_WIN_LATIN2),
    CP(QUON_CP_WIN_TURKISH),    CP(QUON_CP_WIN_ICELANDIC),     CP(QUON_CP_WIN_HEBREW),
    CP(QUON_CP_WIN_CYRILLIC),   CP(QUON_CP_WIN_THAI),          CP(QUON_CP_WIN_JAPANESE),
    CP(QUON_CP_WIN_CHINSIMP),   CP(QUON_CP_WIN_KOREAN),        CP(QUON_CP_WIN_CHINTRAD),
    CP(QUON_CP_WIN_EASTEURO_1250), CP(QUON_CP_WIN_CYRILLIC_1251), CP(QUON_CP_WIN_WESTEURO_1252),
    CP(QUON_CP_WIN_GREEK_1253), CP(QUON_CP_WIN_TURKISH_1254),  CP(QUON_CP_WIN_HEBREW_1255),
    CP(QUON_CP_WIN_ARABIC_1256),
};

}  // namespace

TEST(NamedConstants, EachLockBitIsTheEntryOfTheLockFileItIsNamedAfter) {
  std::set<unsigned> table;
  // The lock table ends at an entry whose uBit is 0, which bounds this walk and the later ones.
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e) table.insert(e->uBit);
  std::set<unsigned> named;
  for (const auto &l : kLocks) {
    SCOPED_TRACE(l.macro);
    named.insert(l.value);
    // Skips the ten characters of QUON_LOCK_, so QUON_LOCK_RC leads to lock_rc in QUON_LOCK_DIR.
    const std::string want = std::string(QUON_LOCK_DIR "/lock_") + lower(l.macro + 10);
    const QuonLockEntry *hit = nullptr;
    for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e)
      if (e->uBit == l.value) hit = e;
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(std::string(hit->szPath), want);
  }
  EXPECT_EQ(named, table) << "a lock of the table has no name, or a name no lock";
}

TEST(NamedConstants, InfoEditLockIsTakenAndReleasedAsTheLibraryTakesIt) {
  EXPECT_EQ(QUON_LOCK_INFO_EDIT, 0x806u);
  // mkdir makes one level at a time, so the parent goes first. The results are ignored, as either
  // directory may already exist; the lock call that follows shows whether the path can be used.
  mkdir("/run/zuzurar", 0755);
  mkdir(QUON_LOCK_DIR, 0755);
  ASSERT_EQ(QLIBCFileLock(QUON_LOCK_INFO_EDIT, QUON_LOCK_INFO_SECONDS), 0) << std::hex << QLIBCErrGet();
  const QuonLockEntry *info = nullptr;
  for (const QuonLockEntry *e = QLIBCFileLockTableGet(); e->uBit != 0; ++e)
    if (e->uBit == QUON_LOCK_QUONINFO) info = e;
  ASSERT_NE(info, nullptr);
  // info points into the library's own table, so the same pointer shows the count at 1 here and
  // back at 0 after the unlock.
  EXPECT_EQ(info->nCount, 1);
  EXPECT_EQ(info->uMode, static_cast<unsigned>(QUON_LOCK_EX_NB));
  ASSERT_EQ(QLIBCFileUnlock(QUON_LOCK_QUONINFO), 0);
  EXPECT_EQ(info->nCount, 0);
  // The same through a file of one's own.
  int fd = -1;
  // The by-file calls answer 1 on success, unlike the 0 of the table calls above, and the unlock
  // takes the descriptor stored in fd.
  ASSERT_EQ(QLIBCFileLockTimeByFile("/tmp/own.lock", QUON_LOCK_FILE_EXCLUSIVE, QUON_LOCK_NO_LIMIT, &fd), 1);
  EXPECT_EQ(QLIBCFileUnlockByFile(fd), 1);
}

TEST(NamedConstants, CodePageIdsNameTheirConverters) {
  for (const auto &p : kPages) {
    SCOPED_TRACE(p.macro);
    const std::string suffix = p.macro + 8;  // after "QUON_CP_"
    // QUON_CP_WIN_GREEK, for example, must give quon_win_greek; the two UTF ids are the exceptions
    // to that pattern.
    std::string want = suffix == "UTF8" ? "UTF-8" : suffix == "UTF16" ? "UTF-16" : "quon_" + lower(suffix);
    ASSERT_NE(quon::uni::convertor_name(p.value), nullptr);
    EXPECT_EQ(std::string(quon::uni::convertor_name(p.value)), want);
    if (p.value >= QUON_CP_WIN_ENGLISH) {
      const char *mac = quon::uni::convertor_name(QUON_CP_MAC(p.value));
      ASSERT_NE(mac, nullptr);
      // rfind from position 0 can match only at the start, so this checks the prefix and leaves
      // the rest of the name open.
      EXPECT_EQ(std::string(mac).rfind("quon_mac_", 0), 0u) << mac;
    }
  }
  // The Mac id of this page must be the last one below QUON_CODEPAGE_COUNT.
  EXPECT_EQ(QUON_CP_MAC(QUON_CP_WIN_ARABIC_1256), QUON_CODEPAGE_COUNT - 1);
}
