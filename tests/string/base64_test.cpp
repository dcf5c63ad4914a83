// Base64: the RFC vectors and coreutils as oracles, the static buffer, stop flags, short outputs, bad input.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quon_test.hpp"

namespace {

// Encodes into a buffer that has one guard byte past cbOut and returns the text before the first
// NUL. The 0x5a fill exposes two errors: a tail that was never zeroed, and a write past the end.
// It also expects a return of 1, so calls that should be refused have to use the library function
// directly.
std::string encode_full(const std::string &in, int cbOut, int flag = 0) {
  std::vector<char> out(static_cast<size_t>(cbOut) + 1, '\x5a');
  EXPECT_EQ(QLIBCBase64SzEncodeFull(in.data(), static_cast<int>(in.size()), out.data(), cbOut, flag), 1);
  // The whole buffer is zero after the text; the byte past it is untouched.
  // A zero-size buffer holds no terminator either.
  std::string text(out.data(), strnlen(out.data(), static_cast<size_t>(cbOut)));
  for (int i = static_cast<int>(text.size()); i < cbOut; ++i) EXPECT_EQ(out[static_cast<size_t>(i)], 0) << i;
  EXPECT_EQ(out[static_cast<size_t>(cbOut)], '\x5a');
  return text;
}

// ret and bytes are checked separately, because a failed decode still delivers the bytes it
// completed before the bad spot.
struct Decoded {
  int ret;
  std::string bytes;
};
Decoded decode(const std::string &text, size_t cap) {
  std::vector<char> out(cap + 1, '\x5a');
  // n goes in as the capacity and comes back as the number of bytes written, so it must be set
  // again before each call. The extra byte at out[cap] is the guard, and it also keeps the vector
  // non-empty when cap is 0.
  size_t n = cap;
  int ret = QLIBCBase64Decode(text.data(), text.size(), out.data(), &n);
  EXPECT_LE(n, cap);
  EXPECT_EQ(out[cap], '\x5a') << "wrote past the capacity";
  return {ret, std::string(out.data(), n)};
}

// The generator is passed by reference, so a second call with it continues the sequence. With a
// fixed seed the bytes are the same on every run, which makes a failure repeatable.
std::string random_bytes(std::mt19937 &rng, size_t n) {
  std::string s(n, '\0');
  for (auto &c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// coreutils as the reference encoder, without line wrapping.
std::string coreutils_base64(const std::string &data) {
  quon_test::TempDir dir;
  const std::string path = dir.file("data");
  quon_test::write_file(path, data);
  // Without -w0 the tool breaks lines every 76 characters, and the newlines would spoil the exact
  // comparison.
  std::string cmd = "base64 -w0 " + path;
  FILE *p = popen(cmd.c_str(), "r");
  EXPECT_NE(p, nullptr);
  // EXPECT_NE only records a failure and the function goes on, so this return is what keeps fread
  // from getting a null stream.
  if (!p) return {};
  std::string out;
  char chunk[4096];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, p)) > 0) out.append(chunk, got);
  // pclose gives the exit status of the command, so a failing base64 run does not pass as an empty
  // result.
  EXPECT_EQ(pclose(p), 0);
  return out;
}

}  // namespace

TEST(Base64, TableMapsTheLowSixBits) {
  const char *alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int v = 0; v < 64; ++v) {
    EXPECT_EQ(QLIBCBase64Table(v), alphabet[v]);
    // Adding 320, which is 5 * 64, leaves the low six bits as they were. In the same way -1 has
    // all its low bits set, so it selects index 63, the "/".
    EXPECT_EQ(QLIBCBase64Table(v + 64 * 5), alphabet[v]);
  }
  EXPECT_EQ(QLIBCBase64Table(-1), '/');
}

TEST(Base64, EncodesAndDecodesTheRfcVectors) {
  const struct {
    const char *plain, *text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
               {"ab", "YWI="},   {"a", "YQ=="}};
  for (const auto &c : cases) {
    const std::string plain = c.plain;
    EXPECT_EQ(encode_full(plain, 64), c.text) << plain;
    EXPECT_STREQ(QLIBCBase64SzEncodeBuffer(plain.data(), static_cast<int>(plain.size())), c.text);
    // The capacity is exactly the plain length, so this also shows that the decoder needs no room
    // for a terminator. The empty vector decodes with capacity 0.
    Decoded d = decode(c.text, plain.size());
    EXPECT_EQ(d.ret, 1) << c.text;
    EXPECT_EQ(d.bytes, plain);
  }
}

TEST(Base64, StopFlagTestsOnlyTheFirstByteOfAGroup) {
  const struct {
    // The inputs are built with an explicit length because a plain literal would end at its first
    // zero byte.
    std::string in;
    int flag;
    const char *want;
  } cases[] = {
      {std::string("a\0b", 3), 1, "YQBi"},          // zero second in its group: encoded
      {std::string("abc\0d", 5), 1, "YWJj"},        // zero opens the second group: stop
      {std::string("abc\0d", 5), 0, "YWJjAGQ="},    // flag clear: every byte
      {std::string("\0abc", 4), 1, ""},
      {std::string("abcd\0\0", 6), 1, "YWJjZAAA"},  // zeros not first in the group
  };
  for (const auto &c : cases) {
    EXPECT_EQ(encode_full(c.in, 64, c.flag), c.want) << c.want;
    // The two wrappers stand for the two flag values: OneLine must stop at a zero that opens a
    // group, Buffer must encode every byte.
    const char *buf = c.flag ? QLIBCBase64SzEncodeOneLine(c.in.data(), static_cast<int>(c.in.size()))
                             : QLIBCBase64SzEncodeBuffer(c.in.data(), static_cast<int>(c.in.size()));
    EXPECT_STREQ(buf, c.want);
  }
}

TEST(Base64, ShortOutputKeepsWholeGroupsAndTheTerminator) {
  const std::string in = "abcdefgh";  // YWJjZGVmZ2g=
  const std::string full = "YWJjZGVmZ2g=";
  for (int size = 0; size <= 16; ++size) {
    // A group counts only if its four characters and the terminator fit: size 9 gives 8 / 4 = 2
    // groups, size 8 gives 7 / 4 = 1. Size 0 needs its own branch because -1 converted to size_t
    // would be huge.
    const size_t groups = size > 0 ? static_cast<size_t>(size - 1) / 4 : 0;
    const std::string want = full.substr(0, std::min(full.size(), 4 * groups));
    EXPECT_EQ(encode_full(in, size), want) << "size " << size;
  }
  EXPECT_EQ(encode_full("abcdef", 8), "YWJj");  // second group would end at the buffer's end
  EXPECT_EQ(encode_full("abcdef", 9), "YWJjZGVm");
}

TEST(Base64, RefusesNullPointers) {
  char out[8] = "xxxxxxx";
  EXPECT_EQ(QLIBCBase64SzEncodeFull(nullptr, 3, out, 8, 0), 0);
  EXPECT_STREQ(out, "xxxxxxx");  // untouched
  EXPECT_EQ(QLIBCBase64SzEncodeFull("abc", 3, nullptr, 8, 0), 0);
  EXPECT_EQ(QLIBCBase64SzEncodeBuf(nullptr, 3, 0), nullptr);
  EXPECT_EQ(QLIBCBase64SzEncodeBuffer(nullptr, 3), nullptr);
  EXPECT_EQ(QLIBCBase64SzEncodeOneLine(nullptr, 3), nullptr);
  EXPECT_EQ(encode_full("abc", 0), "");
  // A negative length is treated as empty input, not as an error: the call succeeds and leaves an
  // empty string in out.
  EXPECT_EQ(QLIBCBase64SzEncodeFull("abc", -5, out, 8, 0), 1);  // nothing to encode
  EXPECT_STREQ(out, "");

  size_t cap = 7;
  EXPECT_EQ(QLIBCBase64Decode(nullptr, 4, out, &cap), 0);
  EXPECT_EQ(QLIBCBase64Decode("YWJj", 4, nullptr, &cap), 0);
  // A refused decode must leave the caller's size alone, not set it to zero.
  EXPECT_EQ(cap, 7u);
  EXPECT_EQ(QLIBCBase64Decode("YWJj", 4, out, nullptr), 0);
}

TEST(Base64, StaticBufferCutsLongInputAtItsLastGroup) {
  std::mt19937 rng(7);
  const std::string data = random_bytes(rng, 2400);
  const std::string full = encode_full(data, 4000);
  // 2400 bytes are 800 groups of three, and each becomes four characters. The text therefore has
  // no padding, and any prefix of whole groups can be compared directly.
  ASSERT_EQ(full.size(), 3200u);
  const char *a = QLIBCBase64SzEncodeBuffer(data.data(), 2400);
  ASSERT_NE(a, nullptr);
  // 3068 characters are 767 groups, which stand for 767 * 3 = 2301 input bytes; the other 99 bytes
  // are dropped without a null return.
  EXPECT_EQ(std::strlen(a), 3068u);
  EXPECT_EQ(std::string(a), full.substr(0, 3068));
  // 2301 bytes is the most that fits whole; one shared buffer for all three.
  const char *b = QLIBCBase64SzEncodeBuf(data.data(), 2301, 0);
  // All three functions return the same address, so a result lasts only until the next call. Copy
  // it first if it is still needed.
  EXPECT_EQ(b, a);
  EXPECT_EQ(std::string(b), full.substr(0, 3068));
  const char *c = QLIBCBase64SzEncodeOneLine("a", 1);
  EXPECT_EQ(c, a);
  EXPECT_STREQ(c, "YQ==");  // the earlier text is gone, not just overwritten at the front
  // Index 4 holds the terminator of "YQ==", so index 5 is the first byte that only clearing the
  // old text can have set to zero.
  EXPECT_EQ(c[5], '\0');
}

TEST(Base64, DecodeStopsAtBadInputAndKeepsWhatCameBefore) {
  const struct {
    const char *text;
    size_t cap;
    const char *want;
    int ret;
  } cases[] = {
      {"YWJj", 3, "abc", 1},     {"YWJj", 2, "ab", 0},        {"YQ==", 1, "a", 1},
      {"YQ==", 0, "", 0},        {"YQ", 8, "a", 0},           {"YWJ", 8, "ab", 0},
      {"Y", 8, "", 0},           {"=", 8, "", 0},             {"", 0, "", 1},
      {"YQ==YQ==", 8, "a", 0},   {"YWI=YWJj", 8, "ab", 0},    {"YW=j", 8, "a", 0},
      {"Y===", 8, "", 0},        {"====", 8, "", 0},          {"YWI=", 1, "a", 0},
      {"YW\nJj", 8, "a", 0},     {"YWJj\nYWJj", 8, "abc", 0}, {"YWJj\r\n", 8, "abc", 0},
      {"YWJj YWJj", 8, "abc", 0}, {"YW\xff" "j", 8, "a", 0},   {"YW-j", 8, "a", 0},
      {"YWJjYWJjYQ==", 7, "abcabca", 1}, {"YWJjYWJjYWJj", 7, "abcabca", 0},
  };
  for (const auto &c : cases) {
    // Partial groups still yield their complete bytes: two good characters carry 12 bits and give
    // one byte, three give two. "YW=j" therefore leaves "a" and "YWJ" leaves "ab", both with a
    // return of 0.
    Decoded d = decode(c.text, c.cap);
    EXPECT_EQ(d.ret, c.ret) << c.text << " cap " << c.cap;
    EXPECT_EQ(d.bytes, c.want) << c.text << " cap " << c.cap;
  }
}

TEST(Base64, AgreesWithCoreutilsOnRandomData) {
  std::mt19937 rng(20261222);
  // The sizes cover all three remainders modulo 3 and both sides of the static buffer's 2301-byte
  // limit.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{5}, size_t{57},
                   size_t{1000}, size_t{2299}, size_t{2300}, size_t{2301}, size_t{100001}}) {
    const std::string data = random_bytes(rng, n);
    const std::string want = coreutils_base64(data);
    // Rounding up to whole groups gives the length: for n = 4 it is 4 * (6 / 3) = 8. The assertion
    // also stops the test if the tool gave no output.
    ASSERT_EQ(want.size(), 4 * ((n + 2) / 3));
    // The added byte is for the terminator; without it the last group would be dropped.
    EXPECT_EQ(encode_full(data, static_cast<int>(want.size()) + 1), want) << n;
    if (n <= 2301) {
      EXPECT_EQ(QLIBCBase64SzEncodeBuffer(data.data(), static_cast<int>(n)), want) << n;
    }
    Decoded d = decode(want, n);
    EXPECT_EQ(d.ret, 1) << n;
    EXPECT_EQ(d.bytes, data) << n;
    if (n > 0) {
      // One byte short: everything but the last byte, and a failure.
      Decoded shortBy1 = decode(want, n - 1);
      EXPECT_EQ(shortBy1.ret, 0) << n;
      EXPECT_EQ(shortBy1.bytes, data.substr(0, n - 1)) << n;
    }
  }
}

TEST(Base64, DecodeOfLongTextStopsExactlyAtACorruptCharacter) {
  std::mt19937 rng(99);
  // 3000 is a multiple of 3, so the text is 4000 characters with no padding and each corrupted
  // position was a data character.
  const std::string data = random_bytes(rng, 3000);
  const std::string text = coreutils_base64(data);
  for (size_t k : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{4}, size_t{1001}, size_t{2002},
                   size_t{2003}, text.size() - 5, text.size() - 1}) {
    for (char bad : {'\n', '=', '*'}) {
      std::string corrupt = text;
      corrupt[k] = bad;
      const size_t j = k % 4;
      // k = 2003 lies in group 500 at j = 3, so 1500 + 2 = 1502 bytes survive. At j = 1 only six
      // bits of the group are known, which is no whole byte, so k = 1001 gives 750.
      size_t want = 3 * (k / 4) + (j >= 2 ? j - 1 : 0);
      // A lone "=" as the final character is a valid pad there.
      const bool validPad = bad == '=' && k == text.size() - 1;
      // The formula also gives 2997 + 2 = 2999 here. What the valid pad really changes is the
      // return value, 1 instead of 0.
      if (validPad) want = 2999;
      Decoded d = decode(corrupt, data.size());
      EXPECT_EQ(d.ret, validPad ? 1 : 0) << k;
      EXPECT_EQ(d.bytes, data.substr(0, want)) << "corrupt at " << k << " by " << int(bad);
    }
  }
}
