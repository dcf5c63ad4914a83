// Normalisation against the Unicode test data, character counting and stepping, Punycode.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "ucd.hpp"

namespace {

// Checks normalisation, character counting, stepping, the UTF-8 pattern test and Punycode output
// against known answers. Normalisation mostly goes through a helper whose buffer is three times
// the input plus 16 bytes, enough because NFC lengthens UTF-8 threefold at most; a refusal comes
// back as <error> and so counts as a mismatch. Two tests split the code points between them, one
// taking the cases in the Unicode data file and the other the characters its first part does not
// list. Stepping is also compared with Python's decoder, run as a child process on random bytes,
// while the other expectations stand in tables beside the calls.
std::string nfc(const std::string &in) {
  std::vector<char> out(in.size() * 3 + 16, 'x');
  if (QLIBCUnicodeUTF8StrNormalize(in.c_str(), out.data(), static_cast<int>(out.size())) != 0) return "<error>";
  return out.data();
}

using quon_test::hex;
using quon_test::clear_err;

}  // namespace

// Every line of the Unicode Consortium's conformance file: NFC(c1..c3) is
// c2, NFC(c4, c5) is c4.
TEST(Normalize, ConformsToNormalizationTest) {
  auto lines = ucd::read_lines("NormalizationTest.txt");
  // The reader returns an empty list when it finds no file, and without this stop the loop would
  // have nothing to compare.
  ASSERT_GT(lines.size(), 10000u) << "NormalizationTest.txt (unicode-data) missing";
  int checked = 0, failures = 0;
  for (const auto &line : lines) {
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    auto f = ucd::fields(line);
    if (f.size() < 5) continue;
    std::string c[5];
    for (int i = 0; i < 5; ++i) c[i] = ucd::utf8(ucd::hex_list(f[static_cast<size_t>(i)]));
    // Indices are one below the column numbers: c[1] is c2 and c[3] is c4.
    const std::string want[5] = {c[1], c[1], c[1], c[3], c[3]};
    for (int i = 0; i < 5; ++i) {
      // The comparison comes first, so the counter rises on mismatches only. It counts all of
      // them, while just the first ten are printed.
      if (nfc(c[i]) != want[i] && ++failures <= 10) ADD_FAILURE() << line << " column " << i + 1;
    }
    ++checked;
  }
  EXPECT_EQ(failures, 0);
  // Lines with too few fields are skipped silently; a change of layout that skipped them all would
  // leave the failure count at zero, and this catches it.
  EXPECT_GT(checked, 10000);
}

// The conformance file's Part 1 lists every character with a non-trivial
// normalisation; every other code point is its own NFC. Spaces between
// them keep neighbours from composing.
TEST(Normalize, UnlistedCharactersAreInvariant) {
  auto lines = ucd::read_lines("NormalizationTest.txt");
  // One flag per code point, up to U+10FFFF.
  std::vector<bool> listed(0x110000, false);
  bool part1 = false;
  for (const auto &line : lines) {
    // Any other part heading switches the flag off again. Within Part 1 the number parse stops at
    // the first semicolon, so only the source column marks a character as listed.
    if (line.rfind("@Part", 0) == 0) part1 = line.rfind("@Part1", 0) == 0;
    else if (part1 && !line.empty() && line[0] != '#') listed[std::stoul(line, nullptr, 16)] = true;
  }
  std::string batch;
  int failures = 0;
  auto flush = [&] {
    // Prints the first eight bytes of the batch only; the character at fault may lie up to about
    // 8000 bytes further on.
    if (nfc(batch) != batch && ++failures <= 10) ADD_FAILURE() << "batch near " << hex(batch.substr(0, 8));
    batch.clear();
  };
  // Starts at 1 because U+0000 would end the C string and hide the rest of its batch.
  for (char32_t cp = 1; cp < 0x110000; ++cp) {
    // Surrogates have no valid UTF-8 form, and one of them would make the call refuse the whole
    // batch.
    if (listed[cp] || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
    batch += ucd::utf8({cp, U' '});
    // Batching keeps over a million code points to a manageable number of calls. A batch ends at
    // most five bytes past the limit: a four-byte character and its space.
    if (batch.size() > 8000) flush();
  }
  // The last batch rarely reaches the limit, so it needs a flush of its own.
  flush();
  EXPECT_EQ(failures, 0);
}

TEST(Normalize, OutputSizeAndEdgeCases) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  ASSERT_EQ(QLIBCUnicodeUTF8StrNormalize("e\xCC\x81", out, sizeof out), 0);
  EXPECT_STREQ(out, "\xC3\xA9");
  // Two result bytes need a third for the NUL; the last byte is never used.
  clear_err();
  EXPECT_EQ(QLIBCUnicodeUTF8StrNormalize("e\xCC\x81", out, 2), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(QLIBCUnicodeUTF8StrNormalize("e\xCC\x81", out, 3), 0);
  EXPECT_STREQ(out, "\xC3\xA9");
  EXPECT_EQ(out[3], 'x');

  std::memset(out, 'x', sizeof out);
  EXPECT_EQ(QLIBCUnicodeUTF8StrNormalize("", out, sizeof out), 0);
  EXPECT_EQ(out[0], '\0');

  // Composition exclusions and reordering of combining marks.
  EXPECT_EQ(nfc("\xE0\xA5\x98"), "\xE0\xA4\x95\xE0\xA4\xBC");          // U+0958 stays decomposed
  // The dot below joins the a as U+1EA1. No single character also holds the dot above, so that
  // mark stays separate.
  EXPECT_EQ(nfc("a\xCC\xA3\xCC\x87"), "\xE1\xBA\xA1\xCC\x87");          // dot below first
  // The first leading consonant and first vowel compose to 0xAC00 + (0 * 21 + 0) * 28 = U+AC00.
  EXPECT_EQ(nfc("\xE1\x84\x80\xE1\x85\xA1"), "\xEA\xB0\x80");           // Hangul jamo to 가
}

TEST(Normalize, Refusals) {
  char out[8];
  struct {
    const char *in;
    char *out;
    int cb;
    int err;
    // Part of the log line to look for, matched letter by letter; null where the log is not
    // checked.
    const char *logged;
  } cases[] = {
      {nullptr, out, 8, ERR_BAD_PARAMETER, "Invaild Argument (((void *)0) != szIn)=[0]"},
      {"a", nullptr, 8, ERR_BAD_PARAMETER, "Invaild Argument (((void *)0) != szOut)=[0]"},
      {"a", out, 0, ERR_BAD_PARAMETER, "Invaild Argument (0 < cbOut)=[0]"},
      {"a", out, -5, ERR_BAD_PARAMETER, "Invaild Argument (0 < cbOut)=[0]"},
      {nullptr, nullptr, 0, ERR_BAD_PARAMETER, "(((void *)0) != szIn)"},  // first fault wins
      {"a\xC3", out, 8, ERR_BAD_PARAMETER, nullptr},                     // ill-formed
      {"\xED\xA0\x80", out, 8, ERR_BAD_PARAMETER, nullptr},              // surrogate
  };
  for (const auto &c : cases) {
    clear_err();
    // Otherwise a message left by an earlier row could satisfy the search for this one.
    quon_test::clear_log();
    EXPECT_EQ(QLIBCUnicodeUTF8StrNormalize(c.in, c.out, c.cb), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_utf8str_normalize");
    if (c.logged) {
      EXPECT_TRUE(quon_test::log_contains(c.logged)) << c.logged;
      EXPECT_TRUE(quon_test::log_contains("unicode_utf8str_normalize:"));
    }
  }
}

TEST(CountChar, CodePointsNotUnits) {
  struct {
    const char *in;
    int want;
  } cases[] = {
      {"", 0},
      {"abc", 3},
      {"\xC3\xA9", 1},
      {"\xF0\x9F\x98\x80", 1},           // a surrogate pair counts once
      {"e\xCC\x81", 2},                  // combining marks count
      {"\xE6\x97\xA5\xE6\x9C\xAC a\xF0\x90\x90\xA8", 5},
  };
  for (const auto &c : cases) EXPECT_EQ(QLIBCUnicodeUTF8StrCountChar(c.in), c.want) << c.in;

  // In order: a continuation byte without a lead, a lead cut off by the end, an overlong zero, and
  // a value above U+10FFFF.
  const char *bad[] = {"\x80", "a\xC3", "\xC0\x80", "\xF4\x90\x80\x80"};
  for (const char *b : bad) {
    clear_err();
    EXPECT_EQ(QLIBCUnicodeUTF8StrCountChar(b), -1) << hex(b);
    EXPECT_EQ(QLIBCErrGet(), ERR_UNICODE);
  }
  clear_err();
  EXPECT_EQ(QLIBCUnicodeUTF8StrCountChar(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(ForwardNChar, StepsOverWholeAndBrokenSequences) {
  struct {
    const char *in;
    // Upper limit on steps; the walk ends sooner at the terminator.
    int n;
    int want;  // offset of the result
  } cases[] = {
      {"\x61\xE0\x80\x62", 2, 2},               // E0 needs A0..BF next: a step of one byte
      {"abc", 10, 3},                           // stops at the NUL
      {"abc", 1, 1},
      {"\xC3\xA9x", 1, 2},
      {"\xE6\x97\xA5x", 1, 3},
      {"\xF0\x9F\x98\x80x", 1, 4},
      {"\xF0\x9F\x98x", 1, 3},                  // truncated: its valid beginning
      {"\xED\xA0\x80", 1, 1},                   // ED takes only 80..9F: surrogates are broken
      {"\xED\x9F\xBF", 1, 3},
      {"\xF4\x90\x80\x80", 1, 1},               // above U+10FFFF
      {"\xF4\x8F\xBF\xBF", 1, 4},
      {"\xC0\xAF", 1, 1},                       // overlong lead
      {"\xC2", 1, 1},                           // lead at the end
      {"\xF5\x80", 2, 2},
      {"\xE1\x80", 5, 2},                       // a two-byte beginning of three
  };
  for (const auto &c : cases) {
    char *p = QLIBCUnicodeUTF8ForwardNChar(c.in, c.n);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p - c.in, c.want) << hex(c.in) << " n=" << c.n;
  }
  const char *s = "abc";
  clear_err();
  // Zero is refused like a negative count; it does not return the starting pointer.
  EXPECT_EQ(QLIBCUnicodeUTF8ForwardNChar(s, 0), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  clear_err();
  EXPECT_EQ(QLIBCUnicodeUTF8ForwardNChar(s, -1), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  clear_err();
  EXPECT_EQ(QLIBCUnicodeUTF8ForwardNChar(nullptr, 1), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

// One step per character, broken sequences as their maximal valid
// beginnings: the same segmentation as Python's decoder, which puts one
// U+FFFD per maximal ill-formed subpart.
TEST(ForwardNChar, SegmentsLikePythonsDecoder) {
  // A fixed seed gives the same inputs on every run, so a reported mismatch can be repeated.
  std::mt19937 rng(20261222);
  // Values at the edges of the lead and continuation ranges. Zero is left out, since it would end
  // the C string early while Python went on counting.
  const unsigned char interesting[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                       0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4,
                                       0xF5, 0xFF};
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    int len = 1 + static_cast<int>(rng() % 12);
    for (int j = 0; j < len; ++j) s += static_cast<char>(interesting[rng() % sizeof interesting]);
    inputs.push_back(s);
  }
  std::ostringstream script;
  script << "import sys\nfor h in sys.stdin.read().split():\n"
            "    print(len(bytes.fromhex(h).decode('utf-8', 'replace')))\n";
  quon_test::TempDir dir;
  quon_test::write_file(dir.file("seg.py"), script.str());
  std::string hexes;
  // One word of hex per input, never empty because each input has at least one byte. That keeps
  // Python's output lines in step with the inputs when they are read back below.
  for (const auto &s : inputs) hexes += hex(s) + "\n";
  quon_test::write_file(dir.file("in.txt"), hexes);
  std::string cmd = "python3 " + dir.file("seg.py") + " < " + dir.file("in.txt");
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  int mismatches = 0;
  for (const auto &s : inputs) {
    int want = -1;
    ASSERT_EQ(std::fscanf(p, "%d", &want), 1) << "python3 oracle failed";
    int steps = 0;
    const char *at = s.c_str();
    while (*at != '\0') {
      at = QLIBCUnicodeUTF8ForwardNChar(at, 1);
      ++steps;
    }
    // For F0 9F 41 both sides count 2: the first two bytes begin a valid four-byte character and
    // form one step, then the letter forms another.
    if (steps != want && ++mismatches <= 10) ADD_FAILURE() << hex(s) << " steps " << steps << " python " << want;
    // n steps at once land where n single steps do.
    EXPECT_EQ(QLIBCUnicodeUTF8ForwardNChar(s.c_str(), want), s.c_str() + s.size());
  }
  pclose(p);
  EXPECT_EQ(mismatches, 0);
}

// A result of 1 promises less than the counting function does: C0 80 and F4 90 80 80 pass here but
// are refused there. A null pointer also gives 1.
TEST(IsUTF8, BitPatternOnly) {
  struct {
    const char *in;
    int want;
  } cases[] = {
      {nullptr, 1},
      {"", 1},
      {"plain", 1},
      {"a\xC3\xA9z", 1},
      {"\xC0\x80", 1},                         // overlong NUL passes
      {"\xED\xA0\x80", 1},                     // encoded surrogate passes
      {"\xF4\x90\x80\x80", 1},                 // above U+10FFFF passes
      {"\xF8\x88\x80\x80\x80", 1},             // five-byte form
      {"\xFC\x80\x80\x80\x80\x80", 1},         // six-byte form
      {"\x80", 0},
      {"a\xBF", 0},
      {"\xFE", 0},
      {"\xFF", 0},
      {"\xC3", 0},                             // NUL where a continuation belongs
      {"\xE6\x97", 0},
      {"\xFC\x80\x80\x80\x80", 0},
      {"\xC3\xA9\x80", 0},                     // stray continuation after a whole one
      {"\xE6\x41\x80", 0},
  };
  for (const auto &c : cases) EXPECT_EQ(QLIBCUnicodeIsUTF8(c.in), c.want) << (c.in ? hex(c.in) : "NULL");
}

TEST(Punycode, SampleStringsOfRfc3492) {
  struct {
    std::u16string in;
    std::u16string want;
  } cases[] = {
      {u"\u0644\u064A\u0647\u0645\u0627\u0628\u062A\u0643\u0644\u0645\u0648\u0634\u0639\u0631\u0628\u064A\u061F",
       u"egbpdaj6bu4bxfgehfvwxn"},
      {u"\u4ED6\u4EEC\u4E3A\u4EC0\u4E48\u4E0D\u8BF4\u4E2D\u6587", u"ihqwcrb4cv8a8dqg056pqjye"},
      {u"\u4ED6\u5011\u7232\u4EC0\u9EBD\u4E0D\u8AAA\u4E2D\u6587", u"ihqwctvzc91f659drss3x8bo0yb"},
      {u"Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky", u"Proprostnemluvesky-uyb24dma41a"},
      {u"Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol", u"PorqunopuedensimplementehablarenEspaol-fmd56a"},
      {u"3\u5E74B\u7D44\u91D1\u516B\u5148\u751F", u"3B-ww4c5e180e575a65lsy2b"},
      {u"Maji\u3067Koi\u3059\u308B5\u79D2\u524D", u"MajiKoi5-783gue6qz075azm5e"},
      {u"\u3072\u3068\u3064\u5C4B\u6839\u306E\u4E0B2", u"2-u9tlzr9756bt3uc0v"},
      {u"\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0", u"de-jg4avhby1noc0d"},
      {u"\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067", u"d9juau41awczczp"},
      {u"-> $1.00 <-", u"-> $1.00 <--"},
      {u"\U0001F600", u"e28h"},
  };
  for (const auto &c : cases) {
    UChar out[128];
    // The capacity counts 16-bit units, not bytes.
    int n = QLIBCUnicodeStrUTF16ToPunycode(c.in.c_str(), out, 128);
    ASSERT_EQ(n, static_cast<int>(c.want.size()));
    EXPECT_TRUE(std::u16string(out) == c.want);
  }
}

TEST(Punycode, BufferAndInputFaults) {
  // The plain letters come first, then a hyphen and the code for the ü. It lies 124 above the
  // start value 128, with six possible places for each value, and one letter precedes it: 124 * 6
  // + 1 = 745, which is written kva.
  const std::u16string in = u"b\u00FCcher";  // bcher-kva
  UChar out[16];
  // Nine units of text and the zero unit just fit into ten.
  EXPECT_EQ(QLIBCUnicodeStrUTF16ToPunycode(in.c_str(), out, 10), 9);
  struct {
    const UChar *in;
    UChar *out;
    // A null buffer with capacity 0 does not measure here as it does in the code-page calls; it is
    // refused as too small.
    int cap;
    int err;
  } cases[] = {
      {in.c_str(), out, 9, ERR_BUFFER_TOO_SMALL},  // fits without its zero unit
      {in.c_str(), out, 4, ERR_BUFFER_TOO_SMALL},
      {in.c_str(), nullptr, 0, ERR_BUFFER_TOO_SMALL},
      {nullptr, out, 16, ERR_BAD_PARAMETER},
      {in.c_str(), out, -1, ERR_BUFFER_TOO_SMALL},  // ICU writes nothing then
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(QLIBCUnicodeStrUTF16ToPunycode(c.in, c.out, c.cap), -1) << c.cap;
    EXPECT_EQ(QLIBCErrGet(), c.err) << c.cap;
    EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_str_utf16_to_punycode");
  }
  const std::u16string lone = u"a\xD800";
  clear_err();
  EXPECT_EQ(QLIBCUnicodeStrUTF16ToPunycode(lone.c_str(), out, 16), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}
