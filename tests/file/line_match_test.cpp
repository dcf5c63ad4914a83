// Line matching by flags (exact, prefix, suffix, caseless) and matching fields of a file against patterns.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <initializer_list>
#include <string>

#include "quon_test.hpp"

using quon_test::list_of;

TEST(LineMatch, FlagsSelectHowThePatternIsCompared) {
  struct {
    const char *line, *pattern;
    int flags, want;
  } cases[] = {
      {"net.ipv4=1\n", "ipv4", 0, 1},
      {"net.ipv4=1\n", "ipv4", LINE_MATCH_PREFIX, 0},
      {"net.ipv4=1\n", "net", LINE_MATCH_PREFIX, 1},
      {"net.ipv4=1\n", "=1", LINE_MATCH_SUFFIX, 1},
      {"net.ipv4=1\n", "=1\n", LINE_MATCH_SUFFIX, 0},  // the end is the last line feed
      {"net.ipv4=1\n", "NET", LINE_MATCH_CASELESS | LINE_MATCH_PREFIX, 1},
      {"net.ipv4=1\n", "NET", LINE_MATCH_PREFIX, 0},
      {"net.ipv4=1\n", "net", LINE_MATCH_PREFIX | LINE_MATCH_SUFFIX, 1},  // suffix ignored
      {"net.ipv4=1\n", "=1", LINE_MATCH_PREFIX | LINE_MATCH_SUFFIX, 0},
      {"net.ipv4=1\n", "", LINE_MATCH_PREFIX, 1},
      {"net.ipv4=1\n", "ipv4", LINE_MATCH_ALL | LINE_ADD_AFTER | 0x40, 1},  // other bits ignored
      {"a=1\r\n", "1", LINE_MATCH_SUFFIX, 0},  // a CR before the line feed is part of the line
      {"a=1\r\n", "1\r", LINE_MATCH_SUFFIX, 1},
      {"abc", "bc", LINE_MATCH_SUFFIX, 1},     // no line feed: the end is the terminator
      {"bc", "abc", LINE_MATCH_SUFFIX, 0},
      {"a\nb\n", "a", LINE_MATCH_SUFFIX, 0},
      {"#net=1\n", "net", 0, 0},  // comments never match
      {";net=1\n", "", 0, 0},
      {" #net=1\n", "net", 0, 1},  // only the first byte makes a comment
      {"", "", 0, 1},
      {"abc", "abcd", 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QLIBCILineMatch(c.line, c.pattern, c.flags), c.want)
        << '[' << c.line << "] [" << c.pattern << "] " << c.flags;
  }
}

TEST(LineMatch, CaselessThroughFullUpperCasing) {
  struct {
    const char *line, *pattern;
    int flags, want;
  } cases[] = {
      {"Straße=1", "STRASSE", 0, 1},           // ß upper-cases to two letters
      {"STRASSE=1", "straße", 0, 1},
      {"x\xC5\x89", "\xCA\xBCN", LINE_MATCH_SUFFIX, 1},  // U+0149: 2 bytes become 3
      {"\xCE\x90y", "\xCE\x90", LINE_MATCH_PREFIX, 1},  // U+0390: 2 bytes become 6
      {"\xCE\x90y", "\xCE\x99", LINE_MATCH_PREFIX, 1},
      {"grüße", "GRÜSSE", LINE_MATCH_PREFIX, 1},
      {"abc", "ABD", 0, 0},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QLIBCILineMatch(c.line, c.pattern, c.flags | LINE_MATCH_CASELESS), c.want)
        << c.line << " / " << c.pattern;
  }
  // A line much longer in upper case than in bytes.
  std::string sharp;
  for (int i = 0; i < 5000; ++i) sharp += "\xCE\x90";
  std::string upper;
  for (int i = 0; i < 5000; ++i) upper += "\xCE\x99\xCC\x88\xCC\x81";
  EXPECT_EQ(QLIBCILineMatch(sharp.c_str(), upper.c_str(), LINE_MATCH_CASELESS | LINE_MATCH_SUFFIX), 1);
}

TEST(LineMatch, BadArgumentsAndBadText) {
  struct {
    const char *line, *pattern;
    int flags;
  } cases[] = {{nullptr, "a", 0}, {"a", nullptr, 0}, {"a", "a", -1}};
  for (const auto &c : cases) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCILineMatch(c.line, c.pattern, c.flags), 0);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_line_match");
  }
  // Text that cannot be upper-cased: no match, the conversion's failure stands.
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCILineMatch("ab\xFF\xFE", "AB", LINE_MATCH_CASELESS), 0);
  EXPECT_NE(QLIBCErrGet(), 0);
  EXPECT_STRNE(QLIBCErrorGetFile(), "file_line_match");
  // Without caseless matching the bytes are compared as they are.
  EXPECT_EQ(QLIBCILineMatch("ab\xFF\xFE", "b\xFF", 0), 1);
}

TEST(FileMatch, FieldsAgainstPatterns) {
  struct {
    const char *line;
    std::initializer_list<const char *> patterns;
    const char *delim;
    int want;
  } cases[] = {
      {"a b c\n", {"a", "", "c"}, " \n", 1},
      {"a b c\n", {"a", "c"}, " \n", 0},
      {"a b c\n", {"a", "b", "c", "d"}, " \n", 0},  // too few fields
      {"a  b\tc\n", {"a", "b"}, " \t\n", 1},        // empty fields are skipped
      {"a b c\n", {"a", "b", "c\n"}, " ", 1},       // the last field keeps its line feed
      {"a b c\n", {"a", "b", "c"}, " ", 0},
      {"#a b\n", {"#a"}, " \n", 0},                 // comments never match
      {"a b\n", {"", ""}, " \n", 1},
      {"\n", {""}, " \n", 0},                       // no field at all
  };
  for (const auto &c : cases) {
    SzList *l = list_of(c.patterns);
    EXPECT_EQ(QLIBCFileMatch(c.line, l, c.delim), c.want) << c.line << " / " << c.patterns.size();
    QLIBCSzListFree(l);
  }
  SzList *empty = QLIBCSzListAlloc(512);
  EXPECT_EQ(QLIBCFileMatch("#anything", empty, " "), 1);
  EXPECT_EQ(QLIBCFileMatch("#anything", nullptr, " "), 1);
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCFileMatch(nullptr, empty, " "), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileMatch("a", empty, nullptr), -1);
  QLIBCSzListFree(empty);
}
