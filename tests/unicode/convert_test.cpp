// Code-page conversions against Python's codecs: every id, round trips, substitutes, threads.
#include <gtest/gtest.h>

#include <quoncore.h>
#include <unicode/ucnv.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quon_test.hpp"

namespace {

// Converts text between UTF-8, UTF-16 and numbered code pages through the library and compares the
// results with bytes from Python's codecs or written out in the tests. Two wrappers, one for each
// direction, first ask for the length with a null buffer, then convert into a buffer one byte
// longer for the terminator; a negative length comes back as the text <error>, so a failed
// conversion shows up as a mismatch. One table of samples drives both the Python script and the
// comparisons. The remaining tests call the library directly to pin down buffer limits, error
// codes and use from several threads, and they clear the error state before each call whose error
// they read.
std::string to_utf8(unsigned id, const std::string &in) {
  int n = QLIBCUnicodeStrCPToUTF8(id, in.c_str(), nullptr, 0);
  if (n < 0) return "<error>";
  std::string out(static_cast<size_t>(n) + 1, '\0');
  EXPECT_EQ(QLIBCUnicodeStrCPToUTF8(id, in.c_str(), out.data(), n + 1), n);
  out.resize(static_cast<size_t>(n));
  return out;
}

// The result is cut to the returned length, not at the first zero byte, so UTF-16 output from id 1
// survives whole. The input goes in as a C string and ends at its first zero.
std::string from_utf8(unsigned id, const std::string &in) {
  int n = QLIBCUnicodeStrUTF8ToCP(id, in.c_str(), nullptr, 0);
  if (n < 0) return "<error>";
  std::string out(static_cast<size_t>(n) + 1, '\0');
  EXPECT_EQ(QLIBCUnicodeStrUTF8ToCP(id, in.c_str(), out.data(), n + 1), n);
  out.resize(static_cast<size_t>(n));
  return out;
}

using quon_test::hex;
using quon_test::clear_err;

// For each id: text in its script and the Python codec of the code page the
// id stands for. The texts use letters whose bytes differ between code
// pages, so a converter of the wrong code page cannot pass.
struct Sample {
  // Also the key under which the Python result is stored and looked up, so it must be unique in
  // the table.
  unsigned id;
  // UTF-8 spelled as byte escapes, which keeps the bytes independent of how the source file is
  // read.
  const char *text;
  const char *codec;
};
// Ids run from 0 to 41 without a gap. A row that repeats an id would overwrite the earlier entry
// in the map of Python results, leaving the map smaller than the table and stopping the comparison
// test at its size check.
const Sample kSamples[] = {
    {0, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "utf-8"},
    {1, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "utf-16"},
    {2, "caf\xC3\xA9 \xE2\x82\xAC \xC5\x93", "cp1252"},
    {3, "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\x86", "cp1253"},
    {4, "\xC3\xA0 \xC3\xA9 \xC3\xBC \xC3\x9F", "cp1252"},
    {5, "\xC4\x8D\xC5\x99\xC5\xBE \xC5\x91", "cp1250"},
    {6, "\xC4\x9F\xC4\xB1\xC5\x9F \xC4\xB0", "cp1254"},
    {7, "\xC3\xB0\xC3\xBE\xC3\xA6", "cp1252"},
    {8, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "cp1255"},
    {9, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "cp1251"},
    {10, "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA", "cp874"},
    {11, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\x8B\xE3\x81\xAA", "cp932"},
    {12, "\xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93", "gbk"},
    {13, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "cp949"},
    {14, "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94", "cp950"},
    {15, "\xC4\x8D\xC5\x99\xC5\xBE \xC5\x91", "cp1250"},
    {16, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "cp1251"},
    {17, "caf\xC3\xA9 \xE2\x82\xAC", "cp1252"},
    {18, "\xCE\xB1\xCE\xB2\xCE\xB3 \xCE\x86", "cp1253"},
    {19, "\xC4\x9F\xC4\xB1\xC5\x9F \xC4\xB0", "cp1254"},
    {20, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "cp1255"},
    {21, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "cp1256"},
    {22, "caf\xC3\xA9 \xE2\x82\xAC", "mac_roman"},
    {23, "\xCE\xB1\xCE\xB2\xCE\xB3", "mac_greek"},
    {24, "caf\xC3\xA9 \xC3\xBC", "mac_roman"},
    {25, "caf\xC3\xA9 \xC3\xBC", "mac_roman"},
    {26, "\xC4\x9F\xC4\xB1\xC5\x9F \xC4\xB0", "mac_turkish"},
    {27, "caf\xC3\xA9 \xC3\xBC", "mac_roman"},
    {28, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "cp1255"},   // no Macintosh Hebrew table here
    {29, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "mac_cyrillic"},
    {30, "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA", "cp874"},   // no Macintosh Thai
    {31, "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\x8B\xE3\x81\xAA", "cp932"},
    {32, "\xE4\xB8\xAD\xE6\x96\x87\xE7\xAE\x80\xE4\xBD\x93", "gbk"},
    {33, "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "cp949"},
    {34, "\xE4\xB8\xAD\xE6\x96\x87\xE7\xB9\x81\xE9\xAB\x94", "cp950"},
    {35, "caf\xC3\xA9 \xC3\xBC", "mac_roman"},
    {36, "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "mac_cyrillic"},
    {37, "caf\xC3\xA9 \xE2\x82\xAC", "mac_roman"},
    {38, "\xCE\xB1\xCE\xB2\xCE\xB3", "mac_greek"},
    {39, "\xC4\x9F\xC4\xB1\xC5\x9F \xC4\xB0", "mac_turkish"},
    {40, "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "cp1255"},
    {41, "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7", "cp1256"},   // no Macintosh Arabic
};

// The bytes Python's codecs give for every sample, by id, as hex.
std::map<unsigned, std::string> python_encodings() {
  std::ostringstream script;
  script << "import sys\n";
  for (const auto &s : kSamples)
    script << "print(" << s.id << ", bytes.fromhex('" << hex(s.text) << "').decode('utf-8').encode('" << s.codec
           << "').hex().upper())\n";
  // The script sits inside shell double quotes, so it may hold single quotes and newlines but no
  // double quote, dollar sign or backtick. Sending the sample text as hex keeps its bytes away
  // from both the shell and Python's source decoding.
  std::string cmd = "python3 -c \"" + script.str() + "\"";
  std::map<unsigned, std::string> out;
  FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  unsigned id;
  // Two hex digits per byte: 511 digits and the terminator leave room for samples of up to 255
  // encoded bytes. A longer one would be split and upset the reading of the next id.
  char bytes[512];
  while (std::fscanf(p, "%u %511s", &id, bytes) == 2) out[id] = bytes;
  pclose(p);
  return out;
}

}  // namespace

TEST(CodePages, EveryIdAgreesWithPythonCodecs) {
  auto want = python_encodings();
  // A codec that is unknown or cannot encode its sample raises an exception and ends the script
  // there, so later ids are missing and the count falls short. An absent interpreter gives an
  // empty map and stops here too.
  ASSERT_EQ(want.size(), std::size(kSamples)) << "python3 oracle failed";
  for (const auto &s : kSamples) {
    std::string bytes = from_utf8(s.id, s.text);
    // Python's utf-16 codec writes a byte order mark and then units in the machine's own order, so
    // the row for id 1 expects FF FE first on a little-endian host.
    EXPECT_EQ(hex(bytes), want[s.id]) << "id " << s.id << " UTF-8 to code page";
    if (s.id == 1) continue;  // UTF-16 bytes hold zeros: not a C string source
    EXPECT_EQ(to_utf8(s.id, bytes), s.text) << "id " << s.id << " code page to UTF-8";
  }
}

// Every id: what goes out comes back. The ids that share a name still have
// converters of their own.
TEST(CodePages, RoundTripAndOwnSlotForEveryId) {
  std::set<UConverter *> distinct;
  for (unsigned id = 0; id < QUON_CODEPAGE_COUNT; ++id) {
    const std::string ascii = "Plain ASCII 0123 ~!";
    // Id 1 would turn each ASCII letter into two bytes and add a mark, so its output can't equal
    // the input; id 0 stands in for this one check. The converter of id 1 is still opened below.
    EXPECT_EQ(from_utf8(id == 1 ? 0 : id, ascii), ascii) << id;
    UConverter *c = QLIBCUnicodeIOpenConvertor(id);
    ASSERT_NE(c, nullptr) << id;
    EXPECT_EQ(QLIBCUnicodeIOpenConvertor(id), c) << "cached";
    distinct.insert(c);
  }
  // The set keeps equal pointers once, so two ids sharing a converter, such as 2 and 17 which both
  // use cp1252, would make it smaller than the number of ids.
  EXPECT_EQ(distinct.size(), size_t{QUON_CODEPAGE_COUNT});
  for (const auto &s : kSamples) {
    if (s.id == 1) continue;
    EXPECT_EQ(to_utf8(s.id, from_utf8(s.id, s.text)), s.text) << s.id;
  }
}

// Same text, different code pages, different bytes: the slot behind each id
// really is its own code page.
TEST(CodePages, IdsOfDifferentFamiliesGiveDifferentBytes) {
  const char *eacute = "\xC3\xA9";
  EXPECT_EQ(hex(from_utf8(17, eacute)), "E9");  // Windows Western
  EXPECT_EQ(hex(from_utf8(37, eacute)), "8E");  // Macintosh Roman
  // Alpha has the same byte, E1, in both Greek code pages, so it cannot tell them apart. The
  // accented omega below does: FE in one, F1 in the other.
  const char *alpha = "\xCE\xB1";
  EXPECT_EQ(hex(from_utf8(18, alpha)), "E1");
  EXPECT_EQ(hex(from_utf8(38, alpha)), "E1");
  const char *omegaTonos = "\xCF\x8E";
  EXPECT_EQ(hex(from_utf8(18, omegaTonos)), "FE");
  EXPECT_EQ(hex(from_utf8(38, omegaTonos)), "F1");
  const char *ya = "\xD1\x8F";
  EXPECT_EQ(hex(from_utf8(16, ya)), "FF");
  EXPECT_EQ(hex(from_utf8(36, ya)), "DF");
}

// The input literal is split before the b because a hex escape takes in every hex digit that
// follows, and b is one.
TEST(CodePages, UnmappableCharactersBecomeTheSubstitute) {
  // Japanese in a Western code page: ICU's substitution, not a failure.
  std::string out = from_utf8(17, "a\xE6\x97\xA5" "b");
  // Checked before the indexing below. Three bytes mean the three-byte character became one
  // substitute byte; its value is left open.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0], 'a');
  EXPECT_EQ(out[2], 'b');
}

TEST(CodePages, IdZeroPassesTextThroughByCopyIfFits) {
  char out[8];
  std::memset(out, 'x', sizeof out);
  // Five letters need six bytes with the terminator. With room for five the call still returns the
  // full length but writes only an empty string, so a caller learns that the text was left out by
  // finding the result not smaller than the buffer size.
  EXPECT_EQ(QLIBCUnicodeStrCPToUTF8(0, "hello", out, 5), 5);
  EXPECT_EQ(out[0], '\0');
  EXPECT_EQ(out[1], 'x');
  EXPECT_EQ(QLIBCUnicodeStrCPToUTF8(0, "hello", out, 6), 5);
  EXPECT_STREQ(out, "hello");
  EXPECT_EQ(QLIBCUnicodeStrCPToUTF8(0, "hello", nullptr, 0), 5);
  EXPECT_EQ(QLIBCUnicodeStrUTF8ToCP(0, "hello", nullptr, 0), 5);
  // Id 0 takes the bytes as they are, even when they are not UTF-8.
  EXPECT_EQ(QLIBCUnicodeStrCPToUTF8(0, "\xFF", out, sizeof out), 1);
}

TEST(CodePages, UTF16OutputKeepsItsZeroBytes) {
  char out[16];
  std::memset(out, 'x', sizeof out);
  int n = QLIBCUnicodeStrUTF8ToCP(1, "AB", out, sizeof out);
  // Two bytes for the mark and two for each letter; the terminator is not counted.
  ASSERT_EQ(n, 6);
  // The length is given because a string built from the pointer alone would stop at the zero after
  // 41.
  EXPECT_EQ(hex(std::string(out, 6)), "FFFE41004200");
  EXPECT_EQ(out[6], '\0');
}

TEST(CodePages, Refusals) {
  // Known contents that show whether a refused call wrote anything; checked after each row.
  char out[8] = "keep";
  struct {
    unsigned id;
    const char *in;
    char *out;
    // A null buffer goes with size 0 when only measuring, so the row that pairs a null buffer with
    // size 8 is an error.
    int cb;
    int err;
    // Name the error is expected to carry. Null stands for the called function's own name, which
    // differs by direction; an id out of range is reported by the step that opens the converter,
    // so both directions give the same name.
    const char *unit;
  } cases[] = {
      {2, nullptr, out, 8, ERR_BAD_PARAMETER, nullptr},
      {2, "a", out, -1, ERR_BAD_PARAMETER, nullptr},
      {2, "a", nullptr, 8, ERR_BAD_PARAMETER, nullptr},
      {0, "a", out, -1, ERR_BAD_PARAMETER, nullptr},
      {42, "a", out, 8, ERR_BAD_PARAMETER, "unicode_open_convertor"},
      {static_cast<unsigned>(-1), "a", out, 8, ERR_BAD_PARAMETER, "unicode_open_convertor"},
  };
  for (const auto &c : cases) {
    clear_err();
    EXPECT_EQ(QLIBCUnicodeStrCPToUTF8(c.id, c.in, c.out, c.cb), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), c.unit ? c.unit : "unicode_str_cp_to_utf8");
    clear_err();
    EXPECT_EQ(QLIBCUnicodeStrUTF8ToCP(c.id, c.in, c.out, c.cb), -1);
    EXPECT_EQ(QLIBCErrGet(), c.err);
    EXPECT_STREQ(QLIBCErrorGetFile(), c.unit ? c.unit : "unicode_str_utf8to_cp");
    EXPECT_STREQ(out, "keep");
  }
  // Ill-formed UTF-8 cannot be taken to a code page.
  clear_err();
  EXPECT_EQ(QLIBCUnicodeStrUTF8ToCP(17, "a\xC3", out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_UNICODE);
  EXPECT_STREQ(out, "keep");

  clear_err();
  EXPECT_EQ(QLIBCUnicodeIOpenConvertor(42), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  clear_err();
  // The largest unsigned value: a range check done on a signed number would see -1 and let it
  // through as below the limit.
  EXPECT_EQ(QLIBCUnicodeIOpenConvertor(static_cast<unsigned>(-1)), nullptr);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(UTF16ToUTF8, EitherByteOrderByItsMark) {
  struct {
    // Built with an explicit length since the text holds zero bytes. In the emoji rows the units
    // D83D and DE00 combine to 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes in UTF-8.
    std::string in;
    std::string want;
  } cases[] = {
      {std::string("\xFF\xFE\x41\x00\x00\x00", 6), "A"},
      {std::string("\xFE\xFF\x00\x41\x00\x00", 6), "A"},
      {std::string("\xFF\xFE\xE9\x00\x3D\xD8\x00\xDE\x00\x00", 10), "\xC3\xA9\xF0\x9F\x98\x80"},
      {std::string("\xFE\xFF\x00\xE9\xD8\x3D\xDE\x00\x00\x00", 10), "\xC3\xA9\xF0\x9F\x98\x80"},
      // A zero byte inside a unit does not end the text; a zero unit does.
      {std::string("\xFF\xFE\x00\x01\x41\x00\x00\x00\x42\x00\x00\x00", 12), "\xC4\x80" "A"},
      {std::string("\xFF\xFE\x00\x00", 4), ""},
  };
  for (const auto &c : cases) {
    char out[32];
    std::memset(out, 'x', sizeof out);
    // The call is given no input length, so every case must end in a zero unit of two bytes; the
    // mark at the front decides how the units are read and is not part of the result.
    int n = QLIBCUnicodeStrUTF16ToUTF8(c.in.data(), out, sizeof out);
    EXPECT_EQ(n, static_cast<int>(c.want.size())) << hex(c.in);
    EXPECT_EQ(std::string(out), c.want) << hex(c.in);
    EXPECT_EQ(QLIBCUnicodeStrUTF16ToUTF8(c.in.data(), nullptr, 0), n);
  }
}

TEST(UTF16ToUTF8, Refusals) {
  char out[8] = "keep";
  const std::string noMark("\x41\x00\x00\x00", 4);
  clear_err();
  EXPECT_EQ(QLIBCUnicodeStrUTF16ToUTF8(noMark.data(), out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OUT_OF_MEMORY);  // no mark, no length to size by
  EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_str_utf16to_utf8");
  clear_err();
  // An empty C string has no mark either and gets the same error as unmarked text, unlike a mark
  // followed by a zero unit, which converts to an empty string.
  EXPECT_EQ(QLIBCUnicodeStrUTF16ToUTF8("", out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OUT_OF_MEMORY);
  clear_err();
  EXPECT_EQ(QLIBCUnicodeStrUTF16ToUTF8(nullptr, out, sizeof out), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  clear_err();
  EXPECT_EQ(QLIBCUnicodeStrUTF16ToUTF8("\xFF\xFE\x41\x00\x00\x00", out, -1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(out, "keep");
}

// Conversions through the same id from many threads at once: each gets its
// own conversion state (a shared one would mix the threads' texts).
TEST(CodePages, ConcurrentConversionsThroughOneId) {
  const std::string jp = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\x8B\xE3\x81\xAA";
  const std::string sjis = from_utf8(11, jp);
  std::vector<std::thread> threads;
  // One counter per thread, so no two threads write to the same element and no lock is needed.
  std::vector<int> bad(6, 0);
  for (size_t t = 0; t < bad.size(); ++t)
    threads.emplace_back([&, t] {
      std::string text;
      // Forty copies of 15 bytes make 600 bytes of UTF-8 and 400 in the code page, both well
      // within the 2048-byte buffers.
      for (int i = 0; i < 40; ++i) text += jp;
      for (int i = 0; i < 200; ++i) {
        char out[2048];
        // Multiplying the length of one copy works because this encoding has no shift states: each
        // character takes the same bytes wherever it stands.
        if (QLIBCUnicodeStrUTF8ToCP(11, text.c_str(), out, sizeof out) != static_cast<int>(40 * sjis.size())) ++bad[t];
        char back[2048];
        if (QLIBCUnicodeStrCPToUTF8(11, out, back, sizeof back) != static_cast<int>(text.size()) || text != back)
          ++bad[t];
      }
    });
  // The threads use the strings and counters by reference, so all must finish before the counters
  // are read and the locals go away.
  for (auto &t : threads) t.join();
  for (int b : bad) EXPECT_EQ(b, 0);
}
