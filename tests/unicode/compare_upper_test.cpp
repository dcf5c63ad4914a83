// Unicode comparison and upper-casing: order, caseless forms that outgrow their buffer, collator.
#include <gtest/gtest.h>

#include <quoncore.h>
#include <unicode/ucol.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quon_test.hpp"

using quon_test::clear_err;
#include "ucd.hpp"

namespace {

std::string upper(const std::string &in) {
  int n = QLIBCUnicodeUTF8StrUpper(in.c_str(), nullptr, 0);
  if (n < 0) return "<error>";
  std::string out(static_cast<size_t>(n) + 1, '\x7f');
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper(in.c_str(), out.data(), n + 1), n);
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

TEST(UTF8StrUpper, FullRootMappings) {
  struct {
    const char *in, *want;
  } cases[] = {
      {"abc xyz 123", "ABC XYZ 123"},
      {"stra\xC3\x9F" "e", "STRASSE"},                      // ß grows to two letters
      {"\xEF\xAC\x81", "FI"},                               // ﬁ ligature
      {"\xCE\x90", "\xCE\x99\xCC\x88\xCC\x81"},             // ΐ: three code points
      {"i", "I"},                                           // no Turkish dotted I in root
      {"\xC7\x86", "\xC7\x84"},                             // ǆ
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80"},             // Deseret, outside the BMP
      {"\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC"},  // no case
  };
  for (const auto &c : cases) EXPECT_EQ(upper(c.in), c.want) << c.in;
}

// Every code point the character database lists, one call each, against
// its full upper-case mapping (unconditional special casing included).
TEST(UTF8StrUpper, MatchesTheCharacterDatabase) {
  auto map = ucd::full_uppercase();
  ASSERT_GT(map.size(), 30000u) << "unicode-data files missing";
  int mismatches = 0;
  for (const auto &[cp, want] : map) {
    if (cp == 0) continue;
    std::string got = upper(ucd::utf8({cp}));
    if (got != ucd::utf8(want) && ++mismatches <= 10) ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(cp);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(UTF8StrUpper, CopyIfFits) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  // "abc" -> 3 bytes: fits only with room for the NUL.
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("abc", out, 3), 3);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'x');
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("abc", out, 4), 3);
  EXPECT_STREQ(out, "ABC");
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("abc", nullptr, 0), 3);
  // The length is of the upper-case form, not of the source.
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("\xC3\x9F", nullptr, 0), 2);

  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("", out, sizeof out), 0);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(QLIBCUnicodeUTF8StrUpper("", nullptr, 0), 0);
}

TEST(UTF8StrUpper, Refusals) {
  char out[8] = "keep";
  struct {
    const char *in;
    char *out;
    int cb;
    int err;
  } cases[] = {
      {nullptr, out, 8, ERR_BAD_PARAMETER},
      {"abc", out, -1, ERR_BAD_PARAMETER},
      {"abc", nullptr, 4, ERR_BAD_PARAMETER},
      {"\x80", out, 8, ERR_UNICODE},
      {"a\xC3", out, 8, ERR_UNICODE},
      {"\xED\xA0\x80", out, 8, ERR_UNICODE},  // encoded surrogate
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(QLIBCUnicodeUTF8StrUpper(c.in, c.out, c.cb), -1) << (c.in ? c.in : "NULL");
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_utf8str_upper");
    EXPECT_STREQ(out, "keep");
  }
}

TEST(UTF16StrUpper, GrowsTheCallersBuffer) {
  auto *buf = static_cast<UChar *>(std::malloc(sizeof(UChar)));
  ASSERT_NE(buf, nullptr);
  UChar *before = buf;
  const std::u16string ab = u"ab";
  EXPECT_EQ(QLIBCUnicodeIUTF16StrUpper(ab.c_str(), &buf, 1), 2);
  EXPECT_EQ(std::u16string(buf), u"AB");
  (void)before;  // realloc may or may not move; the content proves the growth
  std::free(buf);

  // A result that would fill the buffer exactly leaves no room for the zero
  // unit: the buffer grows so the result stays terminated.
  buf = static_cast<UChar *>(std::malloc(2 * sizeof(UChar)));
  EXPECT_EQ(QLIBCUnicodeIUTF16StrUpper(ab.c_str(), &buf, 2), 2);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(std::u16string(buf), u"AB");
  std::free(buf);

  // A result that fits needs no growth and keeps the pointer.
  buf = static_cast<UChar *>(std::malloc(8 * sizeof(UChar)));
  before = buf;
  const std::u16string sharp = u"\u00DFx";
  EXPECT_EQ(QLIBCUnicodeIUTF16StrUpper(sharp.c_str(), &buf, 8), 3);
  EXPECT_EQ(buf, before);
  EXPECT_EQ(std::u16string(buf), u"SSX");
  std::free(buf);
}

TEST(UTF16StrUpper, Refusals) {
  UChar *buf = static_cast<UChar *>(std::malloc(4 * sizeof(UChar)));
  const std::u16string a = u"a";
  struct {
    const UChar *in;
    UChar **out;
    int cap;
  } cases[] = {
      {nullptr, &buf, 4},
      {a.c_str(), nullptr, 4},
      {a.c_str(), &buf, 0},
      {a.c_str(), &buf, -3},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(QLIBCUnicodeIUTF16StrUpper(c.in, c.out, c.cap), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  }
  // A lone surrogate is not an error for case mapping: it maps to itself.
  const std::u16string lone = u"\xD800" u"a";
  EXPECT_EQ(QLIBCUnicodeIUTF16StrUpper(lone.c_str(), &buf, 4), 2);
  EXPECT_EQ(buf[0], 0xD800);
  EXPECT_EQ(buf[1], u'A');
  std::free(buf);
}

TEST(Compare, OrderAndEquality) {
  struct {
    const char *a, *b;
    int cmp, casecmp;
  } cases[] = {
      {"stra\xC3\x9F" "e", "STRASSE", 1, 0},    // ß sorts after ss at the tertiary level
      {"a", "B", -1, -1},
      {"B", "a", 1, 1},
      {"a", "A", -1, 0},                        // lower case first in the root order
      {"\xC3\xA9", "e\xCC\x81", 0, 0},          // precomposed é and e + combining acute
      {"abc", "abc", 0, 0},
      {"", "", 0, 0},
      {"", "a", -1, -1},
      {"\xC3\xA9t\xC3\xA9", "ETE", 1, 1},       // accents differ at the secondary level
      {"file10", "file9", -1, -1},              // no numeric ordering
      {"\xEF\xAC\x81", "FI", -1, 0},            // ﬁ upper-cases to FI
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QLIBCUnicodeUTF8StrCmp(c.a, c.b), c.cmp) << c.a << " vs " << c.b;
    EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), c.casecmp) << c.a << " vs " << c.b;
  }
}

// Upper-case forms longer than the 2u+1 units first set aside for them, and
// texts longer than any small fixed buffer.
TEST(Compare, CaselessFormsThatOutgrowTheirFirstBuffer) {
  std::string iota3, upper3;
  for (int i = 0; i < 3; ++i) {
    iota3 += "\xCE\x90";                     // ΐ
    upper3 += "\xCE\x99\xCC\x88\xCC\x81";   // its three-code-point upper case
  }
  EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(iota3.c_str(), upper3.c_str()), 0);
  EXPECT_EQ(upper(iota3), upper3);

  std::string longLower, longUpper;
  for (int i = 0; i < 2000; ++i) {
    longLower += "stra\xC3\x9F" "e ";
    longUpper += "STRASSE ";
  }
  EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(longLower.c_str(), longUpper.c_str()), 0);
  EXPECT_EQ(upper(longLower), longUpper);
  longUpper.back() = 'Z';
  EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(longLower.c_str(), longUpper.c_str()), -1);
  EXPECT_EQ(QLIBCUnicodeUTF8StrCmp(longUpper.c_str(), longLower.c_str()), 1);
}

TEST(Compare, SortsWordsInRootOrder) {
  // Root collation: accents and case only break ties.
  std::vector<std::string> words = {"Zebra", "apple", "\xC3\xA9lan", "Apple", "elan", "zebra", "\xC3\x85ngstr\xC3\xB6m", "angle"};
  std::sort(words.begin(), words.end(),
            [](const std::string &x, const std::string &y) { return QLIBCUnicodeUTF8StrCmp(x.c_str(), y.c_str()) < 0; });
  std::vector<std::string> want = {"angle", "\xC3\x85ngstr\xC3\xB6m", "apple", "Apple", "elan", "\xC3\xA9lan", "zebra", "Zebra"};
  EXPECT_EQ(words, want);
}

// The order is that of the root collator over the UTF-16 forms, for texts
// built from pieces that collation treats specially: combining marks that
// reorder or compose, expansions, ignorables, Hangul syllables and jamo,
// characters outside the BMP, digits and punctuation.
TEST(Compare, AgreesWithTheCollatorOverUTF16) {
  const char *pieces[] = {"a", "A", "e", "\xCC\x81", "\xCC\xA3", "\xC3\xA9", "\xC3\x9F", "ss", "\xC3\xA6",
                          "ae", "\xC2\xAD", "\xEA\xB0\x80", "\xE1\x84\x80\xE1\x85\xA1", "\xF0\x9F\x98\x80",
                          "\xF0\x90\x90\xA8", "1", "9", "-", " ", "\xE6\x97\xA5", "\xE0\xB9\x80\xE0\xB8\x81",
                          "\xEF\xBF\xBF", "z"};
  UErrorCode st = U_ZERO_ERROR;
  UCollator *root = ucol_open("", &st);
  ASSERT_TRUE(U_SUCCESS(st));
  auto utf16 = [](const std::string &s) {
    std::u16string out(2 * s.size() + 1, u'\0');
    UErrorCode e = U_ZERO_ERROR;
    int32_t len = 0;
    u_strFromUTF8(reinterpret_cast<UChar *>(out.data()), static_cast<int32_t>(out.size()), &len, s.c_str(), -1, &e);
    out.resize(static_cast<size_t>(len));
    return out;
  };
  std::mt19937 rng(7);
  auto text = [&] {
    std::string s;
    for (int n = static_cast<int>(rng() % 6); n >= 0; --n) s += pieces[rng() % std::size(pieces)];
    return s;
  };
  int disagreements = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string a = text(), b = rng() % 4 == 0 ? a + text() : text();
    const std::u16string ua = utf16(a), ub = utf16(b);
    const UCollationResult r = ucol_strcoll(root, reinterpret_cast<const UChar *>(ua.data()),
                                            static_cast<int32_t>(ua.size()),
                                            reinterpret_cast<const UChar *>(ub.data()), static_cast<int32_t>(ub.size()));
    const int want = r == UCOL_LESS ? -1 : (r == UCOL_EQUAL ? 0 : 1);
    if (QLIBCUnicodeUTF8StrCmp(a.c_str(), b.c_str()) != want && ++disagreements <= 5)
      ADD_FAILURE() << quon_test::hex(a) << " vs " << quon_test::hex(b);
  }
  EXPECT_EQ(disagreements, 0);
  ucol_close(root);
}

TEST(Compare, Failures) {
  struct {
    const char *a, *b;
    int err;
  } cases[] = {
      {nullptr, "a", ERR_BAD_PARAMETER},
      {"a", nullptr, ERR_BAD_PARAMETER},
      {"\xFF", "a", ERR_UNICODE},
      {"a", "a\xC3", ERR_UNICODE},
      // Every form the UTF-16 conversion refuses, on either side.
      {"\x80", "a", ERR_UNICODE},
      {"\xC0\x80", "a", ERR_UNICODE},                 // overlong NUL
      {"a", "\xE0\x80\xAF", ERR_UNICODE},            // overlong slash
      {"\xED\xA0\x80", "a", ERR_UNICODE},            // encoded surrogate
      {"a", "\xF4\x90\x80\x80", ERR_UNICODE},       // above U+10FFFF
      {"x\xE2\x82", "x", ERR_UNICODE},                // truncated at the end
      {"\xE2\x82x", "x", ERR_UNICODE},                // truncated in the middle
      {"\xF8\x88\x80\x80\x80", "a", ERR_UNICODE},  // five-byte form
      {"a", "\xFE", ERR_UNICODE},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(QLIBCUnicodeUTF8StrCmp(c.a, c.b), -2);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_utf8str_cmp");
    clear_err();
    EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp(c.a, c.b), -2);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_utf8str_case_cmp");
  }
}

TEST(Collator, OpenedLazilyAndReopenedAfterReInit) {
  EXPECT_EQ(QLIBCUnicodeReInitLocale(), 1);
  EXPECT_EQ(pucollSysCollator, nullptr);
  EXPECT_EQ(QLIBCUnicodeReInitLocale(), 1);  // nothing open: still 1

  EXPECT_EQ(QLIBCUnicodeUTF8StrCmp("a", "b"), -1);
  UCollator *first = pucollSysCollator;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(QLIBCUnicodeIOpenCollator(), first);
  // The root collator at default strength.
  EXPECT_EQ(ucol_getStrength(first), UCOL_TERTIARY);

  EXPECT_EQ(QLIBCUnicodeReInitLocale(), 1);
  EXPECT_EQ(pucollSysCollator, nullptr);
  EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp("a", "A"), 0);
  EXPECT_NE(pucollSysCollator, nullptr);
}

// Threads racing for the first collator agree on one; the losers' copies are
// closed (the sanitizer build reports a leak otherwise).
TEST(Collator, RacingFirstUseYieldsOneCollator) {
  for (int round = 0; round < 20; ++round) {
    QLIBCUnicodeReInitLocale();
    std::vector<UCollator *> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
      threads.emplace_back([&seen, i] {
        seen[i] = QLIBCUnicodeIOpenCollator();
        EXPECT_EQ(QLIBCUnicodeUTF8StrCaseCmp("stra\xC3\x9F" "e", "STRASSE"), 0);
      });
    for (auto &t : threads) t.join();
    std::set<UCollator *> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_EQ(*distinct.begin(), pucollSysCollator);
  }
}
