// The well-formedness walks of the plain comparison against ICU's own
// conversion to UTF-16, the reading they must agree with: every sequence of
// one and two bytes and every sequence of three and four bytes drawn from
// bytes at the edges of each rule, at places that put it across the 16-
// and 32-byte steps, alone and beside a second text that shares a
// beginning with it; then random texts of mixed pieces.
#include <gtest/gtest.h>

#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "unicode/detail/utf8_check.hpp"

namespace {

using quon_test::hex;
using quon::uni::WellFormedCheck;

bool icu_accepts(const std::string &s) {
  std::vector<UChar> out(2 * s.size() + 1);
  UErrorCode st = U_ZERO_ERROR;
  int32_t len = 0;
  u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &len, s.data(), static_cast<int32_t>(s.size()), &st);
  return U_SUCCESS(st);
}

struct Walk {
  const char *name;
  WellFormedCheck check;
};

std::vector<Walk> walks() {
  std::vector<Walk> w = {{"bytewise", quon::uni::both_bytewise}};
  if (quon::uni::has_block_walk()) w.push_back({"by blocks", quon::uni::both_by_blocks});
  return w;
}

bool run(WellFormedCheck check, const std::string &a, const std::string &b) {
  // Exact-size copies, so that a read past either end is the sanitizer's.
  std::vector<uint8_t> x(a.begin(), a.end()), y(b.begin(), b.end());
  return check(x.data(), x.size(), y.data(), y.size());
}

// A text and its verdict, checked alone (on either side), beside a valid
// text with the same beginning up to its last 1..3 bytes, and beside itself.
int disagreements = 0;
void expect_verdict(const Walk &w, const std::string &text, bool ok) {
  const std::string cut = text.substr(0, text.size() > 3 ? text.size() - 3 : 0);
  const std::string other = icu_accepts(cut) ? cut + "x" : std::string("x");
  const struct {
    std::string a, b;
  } arrangements[] = {{text, ""}, {"", text}, {text, other}, {other, text}, {text, text}};
  for (const auto &c : arrangements) {
    if (run(w.check, c.a, c.b) != ok && ++disagreements <= 10)
      ADD_FAILURE() << w.name << ": " << hex(c.a) << " / " << hex(c.b) << " should be " << (ok ? "accepted" : "refused");
  }
}

// Bytes at the edge of every rule: ASCII, the continuation ranges that the
// second byte of E0, ED, F0 and F4 allow, the leads that are never allowed
// (C0, C1, F5..FF) and the five- and six-byte forms.
const uint8_t kEdges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xAF, 0xB0, 0xBF,
                          0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0,
                          0xF1, 0xF3, 0xF4, 0xF5, 0xF7, 0xF8, 0xFB, 0xFC, 0xFE, 0xFF};

// Where a sequence starts: at the front, across a 16-byte and a 32-byte
// step, after a whole shared block; followed by nothing, a little, or
// enough that a longer text walks on alone.
const size_t kPlaces[] = {0, 14, 30, 33, 47};
const size_t kTails[] = {0, 5, 70};

std::string placed(const std::string &seq, size_t at, size_t tail) {
  std::string s;
  // A valid beginning with two-byte characters in it (é), then the sequence.
  while (s.size() < at) s += s.size() + 2 <= at && s.size() % 7 == 3 ? "\xC3\xA9" : "a";
  return s + seq + std::string(tail, 'z');
}

}  // namespace

TEST(Utf8Walk, AgreesWithIcuOnEveryShortSequence) {
  for (const Walk &w : walks()) {
    disagreements = 0;
    for (int x = 0; x < 256; ++x) {
      for (int y = 0; y < 256; ++y) {
        const std::string seq{static_cast<char>(x), static_cast<char>(y)};
        for (size_t at : kPlaces)
          for (size_t tail : kTails) {
            const std::string s = placed(seq, at, tail);
            expect_verdict(w, s, icu_accepts(s));
          }
        if (y == 0) {
          const std::string one(1, static_cast<char>(x));
          expect_verdict(w, placed(one, 31, 0), icu_accepts(placed(one, 31, 0)));
        }
      }
    }
    EXPECT_EQ(disagreements, 0) << w.name;
  }
}

TEST(Utf8Walk, AgreesWithIcuOnLongerSequencesOfEdgeBytes) {
  for (const Walk &w : walks()) {
    disagreements = 0;
    for (uint8_t b1 : kEdges)
      for (uint8_t b2 : kEdges)
        for (uint8_t b3 : kEdges) {
          const std::string three{static_cast<char>(b1), static_cast<char>(b2), static_cast<char>(b3)};
          for (size_t at : {size_t{0}, size_t{13}, size_t{30}}) {
            const std::string s = placed(three, at, 5);
            expect_verdict(w, s, icu_accepts(s));
          }
          // Four bytes from leads E0 up: the four-byte forms, and three-byte
          // forms with one byte too many.
          if (b1 < 0xE0) continue;
          for (uint8_t b4 : kEdges) {
            const std::string s = placed(three + static_cast<char>(b4), 29, 0);
            expect_verdict(w, s, icu_accepts(s));
          }
        }
    EXPECT_EQ(disagreements, 0) << w.name;
  }
}

// Texts of valid characters of every length, ASCII runs and stray bytes,
// in pairs that share a beginning of any length.
TEST(Utf8Walk, AgreesWithIcuOnMixedTexts) {
  const char *pieces[] = {"a", "hello world, ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                          "\xEE\x80\x80", "\xF4\x8F\xBF\xBF", "\x80", "\xC3", "\xE2\x82", "\xF0\x9F\x98",
                          "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\xFF"};
  std::mt19937 rng(20);
  auto text = [&](bool valid) {
    std::string s;
    const int n = static_cast<int>(rng() % 40);
    for (int i = 0; i < n; ++i) s += pieces[rng() % (valid ? 8 : std::size(pieces))];
    return s;
  };
  for (const Walk &w : walks()) {
    disagreements = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::string common = text(true);
      const std::string a = common + text(rng() % 3 == 0), b = common + text(rng() % 3 == 0);
      const bool ok = icu_accepts(a) && icu_accepts(b);
      if (run(w.check, a, b) != ok && ++disagreements <= 10)
        ADD_FAILURE() << w.name << ": " << hex(a) << " / " << hex(b) << " should be " << (ok ? "accepted" : "refused");
    }
    EXPECT_EQ(disagreements, 0) << w.name;
  }
}

// One side ends inside a character that the other, longer side completes:
// the shorter one is refused wherever it ends against the steps, however
// far the other goes on.
TEST(Utf8Walk, RefusesASideCutInsideACharacterTheOtherCompletes) {
  const struct {
    const char *begun, *rest;
  } cuts[] = {{"\xC3", "\xA9"}, {"\xE2", "\x82\xAC"}, {"\xE2\x82", "\xAC"}, {"\xF0\x9F\x98", "\x80"}};
  for (const Walk &w : walks()) {
    for (const auto &c : cuts)
      for (size_t end : {16, 31, 32, 33, 48, 64, 96})
        for (size_t more : {0, 10, 70, 100}) {
          const std::string cut = placed(c.begun, end - std::char_traits<char>::length(c.begun), 0);
          const std::string whole = cut + c.rest + std::string(more, 'q');
          EXPECT_FALSE(run(w.check, cut, whole)) << w.name << ": " << hex(cut) << " / " << hex(whole);
          EXPECT_FALSE(run(w.check, whole, cut)) << w.name << ": " << hex(whole) << " / " << hex(cut);
          EXPECT_TRUE(run(w.check, whole, whole + "q")) << w.name << ": " << hex(whole);
        }
  }
}
