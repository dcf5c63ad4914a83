// Splitting strings into lists: tokens, fields, sorted placement, trimmed pairs, refusals.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstring>
#include <string>
#include <vector>

#include "../container/container_support.hpp"
#include "quon_test.hpp"

using quon_test::clear_err;
using quon_test::items;
using quon_test::recorded;
using Strings = std::vector<std::string>;

namespace {
// The splitters never change their input; a read-only page would fault if
// they did.
struct ReadOnlyText {
  // The order matters: the page is mapped writable, filled, and only then protected, as an earlier
  // mprotect would make the copy itself fault. The text and its terminator must fit in one page.
  explicit ReadOnlyText(const char *text) {
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    base = static_cast<char *>(mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    std::strcpy(base, text);
    mprotect(base, page, PROT_READ);
    size = page;
  }
  // The object owns its mapping, so base is valid only while it lives, and a copy would unmap the
  // same page twice.
  ~ReadOnlyText() { munmap(base, size); }
  char *base;
  size_t size;
};
}  // namespace

TEST(StrSplit, TokensSkipEmptyFieldsSeparatorsKeepThem) {
  struct {
    const char *text, *delims;
    Strings tok, sep;
  } cases[] = {
      {",a,,b,", ",", {"a", "b"}, {"", "a", "", "b", ""}},
      {"", ",", {}, {""}},
      {",,,", ",", {}, {"", "", "", ""}},
      {"a b\tc", " \t", {"a", "b", "c"}, {"a", "b", "c"}},
      {"whole", ",", {"whole"}, {"whole"}},
  };
  for (const auto &c : cases) {
    ReadOnlyText text(c.text);
    // The splitters append to the list they are given, so each case needs empty lists. They take
    // the list's address because adding items can move it.
    SzList *tok = QLIBCSzListAlloc(0), *sep = QLIBCSzListAlloc(0);
    EXPECT_EQ(QLIBCStrTok(text.base, c.delims, &tok), static_cast<int>(c.tok.size())) << c.text;
    EXPECT_EQ(items(tok), c.tok) << c.text;
    // Separating gives one field more than there are delimiters: ",a,,b," has four commas and
    // yields five fields. An empty text yields one empty field, but no token.
    EXPECT_EQ(QLIBCStrSep(text.base, c.delims, &sep), static_cast<int>(c.sep.size())) << c.text;
    EXPECT_EQ(items(sep), c.sep) << c.text;
    EXPECT_STREQ(text.base, c.text);
    QLIBCSzListFree(tok);
    QLIBCSzListFree(sep);
  }
}

TEST(StrSplit, FieldsGoToTheirSortedPlaceAndTheListMayMove) {
  SzList *l = QLIBCSzListAlloc(0);
  // The order is set before anything is added, so each field is inserted at its sorted place:
  // "c,a,b" is stored as a, b, c.
  QLIBCSzListSortItems(l, SZLIST_SORT_STRCMP);
  EXPECT_EQ(QLIBCStrTok("c,a,b", ",", &l), 3);
  EXPECT_EQ(items(l), (Strings{"a", "b", "c"}));
  std::string many;
  for (int i = 0; i < 500; ++i) many += "field" + std::to_string(1000 + i) + ":";
  SzList *before = l;
  // Each of the 500 fields ends with a colon, so an empty field follows the last one and makes
  // 501. With the three items already there the list holds 504.
  EXPECT_EQ(QLIBCStrSep(many.c_str(), ":", &l), 501);
  // The list itself moved as it grew, so any copy of the old pointer is stale and must not be
  // followed.
  EXPECT_NE(l, before);
  EXPECT_EQ(l->nItem, 504);
  EXPECT_TRUE(ctest::list_consistent(l));
  QLIBCSzListFree(l);
}

TEST(StrSplit, PairsAreTrimmedAndUnquoted) {
  struct {
    const char *text;
    int want;
    Strings pushed;
  } cases[] = {
      {" \"k\" = \"v=1\" ", 0, {"k", "v=1"}},
      {"k=", 0, {"k", ""}},
      {"key = a=b=c\n", 0, {"key", "a=b=c"}},
      {"=v", -1, {}},
      {"  =v", -1, {}},
      {"novalue", -1, {}},
      {"\"\"=v", -1, {}},
  };
  for (const auto &c : cases) {
    ReadOnlyText text(c.text);
    SzList *l = QLIBCSzListAlloc(0);
    clear_err();
    // The first "=" divides the pair and later ones belong to the value. An empty value is allowed
    // but an empty key is not, even when it is written as a pair of quotes.
    EXPECT_EQ(QLIBCStrSepPair(text.base, &l), c.want) << c.text;
    // A refused pair must push nothing, not a key without its value.
    EXPECT_EQ(items(l), c.pushed) << c.text;
    if (c.want < 0) {
      EXPECT_EQ(recorded(), "0x0D00 string_sep_pair") << c.text;
    }
    QLIBCSzListFree(l);
  }
}

TEST(StrSplit, BadArgumentsAreRefusedWithTheirUnit) {
  SzList *l = QLIBCSzListAlloc(0), *none = nullptr;
  struct {
    int got;
    const char *unit;
  } cases[] = {
      {QLIBCStrTok("a", nullptr, &l), "string_tok"}, {QLIBCStrTok("a", ",", nullptr), "string_tok"},
      {QLIBCStrTok(nullptr, ",", &l), "string_tok"}, {QLIBCStrTok("a", ",", &none), "string_tok"},
      {QLIBCStrSep("a", ",", nullptr), "string_sep"}, {QLIBCStrSep("a", ",", &none), "string_sep"},
      {QLIBCStrSep(nullptr, ",", &l), "string_sep"}, {QLIBCStrSep("a", nullptr, &l), "string_sep"},
      {QLIBCStrSepPair(nullptr, &l), "string_sep_pair"}, {QLIBCStrSepPair("k=v", nullptr), "string_sep_pair"},
      {QLIBCStrSepPair("k=v", &none), "string_sep_pair"},
  };
  for (const auto &c : cases) EXPECT_EQ(c.got, -1) << c.unit;
  // Each call recorded its own unit; the last one stands.
  EXPECT_EQ(recorded(), "0x0D00 string_sep_pair");
  EXPECT_EQ(l->nItem, 0);
  QLIBCSzListFree(l);
}
