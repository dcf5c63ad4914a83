// The code-page table as the library gives it: names and ids both ways.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <string>

namespace {

TEST(CodePageTable, NamesAndIdsGoBothWays) {
  ASSERT_EQ(QUONCodePageCount(), QUON_CODEPAGE_COUNT);
  for (int id = 0; id < QUONCodePageCount(); ++id) {
    SCOPED_TRACE(id);
    const char *name = QUONCodePageName(id), *page = QUONCodePageCharset(id);
    ASSERT_NE(name, nullptr);
    ASSERT_NE(page, nullptr);
    // A name leads back to an id of the same converter, a page to one of
    // the same page.
    const int byName = QUONCodePageId(name);
    ASSERT_GE(byName, 0);
    EXPECT_STREQ(QUONCodePageName(byName), name);
    const int byPage = QUONCodePageId(page);
    ASSERT_GE(byPage, 0);
    EXPECT_STREQ(QUONCodePageCharset(byPage), page);
    // The Macintosh id of a Windows one has a Macintosh converter.
    if (id >= 2 && id <= 21) { EXPECT_EQ(std::strncmp(QUONCodePageName(QUON_CP_MAC(id)), "quon_mac_", 9), 0); }
  }
  for (int id : {-1, QUON_CODEPAGE_COUNT}) {
    EXPECT_EQ(QUONCodePageName(id), nullptr);
    EXPECT_EQ(QUONCodePageCharset(id), nullptr);
  }
}

TEST(CodePageTable, UsualNamesPickTheSettingsPages) {
  const struct {
    const char *name;
    int id;
  } cases[] = {
      {"utf-8", 0},         {"UTF8", 0},         {"utf16", 1},          {"windows-1252", 17},
      {"CP1252", 17},       {"cp1250", 15},      {"windows-1256", 21},  {"windows-874", 10},
      {"cp932", 11},        {"macintosh", 22},   {"x-mac-greek", 23},   {"x-mac-arabic", 41},
      {"quon_win_greek", 3}, {"WIN_GREEK", 3},   {"quon_mac_thai", 30}, {"UTF-16", 1},
  };
  for (const auto &c : cases) EXPECT_EQ(QUONCodePageId(c.name), c.id) << c.name;
  for (const char *bad : {"", "nope", "windows-", "cp", "quon_", "windows-1252x"}) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONCodePageId(bad), -1) << bad;
    EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND) << bad;
  }
  EXPECT_EQ(QUONCodePageId(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

}  // namespace

// Every listed setting name is one the settings accept, and the list ends.
TEST(CodePageTable, ValueNamesAreTheAcceptedOnes) {
  int n = 0;
  for (; const char *name = QUONCodePageValueName(n); ++n) {
    SCOPED_TRACE(name);
    EXPECT_GE(QLIBCCodepageValueParse(CODEPAGE_TYPE_SYSTEM, name), 0);
    EXPECT_GE(QLIBCCodepageValueParse(CODEPAGE_TYPE_SYSTEM_LEGACY, name), 0);
  }
  EXPECT_STREQ(QUONCodePageValueName(0), "utf8");
  EXPECT_GT(n, 20);
  EXPECT_EQ(QUONCodePageValueName(-1), nullptr);
  EXPECT_EQ(QLIBCCodepageValueParse(CODEPAGE_TYPE_SYSTEM, "klingon"), -1);
}
