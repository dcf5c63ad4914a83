// quonctl seal and open: sealing like the library and opening again, refusals.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <sys/wait.h>

#include <cstdio>
#include <random>
#include <string>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
using Result = quonctl_test::Output;
// Runs a shell command line and collects its standard output.
Result sh(const std::string &cmd) { return quonctl_test::capture(cmd); }

std::string sealed_by_library(const std::string &plain) {
  // Base64 turns each started group of three bytes into four characters, and one more byte holds
  // the terminator: the 14 bytes of "admin password" need 4 * 5 + 1 = 21.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\0');
  EXPECT_NE(QLIBCCryptSzEncrypt(plain.c_str(), out.data(), out.size()), nullptr);
  // Going through c_str() cuts the string at the terminator. Returning out itself would keep the
  // zero byte and spoil every comparison.
  return out.c_str();
}
}  // namespace

TEST(QuonctlSeal, SealsLikeTheLibraryAndOpensAgain) {
  quon_test::TempDir dir;
  for (const std::string plain : {"", "a", "admin password", "line one\nline two", "\xc3\xa9t\xc3\xa9"}) {
    // The file ends in a newline that is not part of the text: seal must drop it to match the
    // library's result for plain alone, and open puts one back. A newline inside the text has to
    // survive.
    quon_test::write_file(dir.file("plain"), plain + "\n");
    const Result sealed = sh(kQuonctl + " seal < " + dir.file("plain"));
    ASSERT_EQ(sealed.status, 0) << plain;
    EXPECT_EQ(sealed.out, sealed_by_library(plain) + "\n") << plain;
    quon_test::write_file(dir.file("sealed"), sealed.out);
    const Result opened = sh(kQuonctl + " open < " + dir.file("sealed"));
    EXPECT_EQ(opened.status, 0);
    EXPECT_EQ(opened.out, plain + "\n");
  }
  // Input without a final newline is sealed whole.
  const Result json = sh("printf 'x' | " + kQuonctl + " seal --json");
  EXPECT_EQ(json.out, "\"" + sealed_by_library("x") + "\"\n");
}

TEST(QuonctlSeal, RefusesWhatCannotBeSealedOrOpened) {
  // YWJjZ has one character beyond a full group of four, and YW, J stay one short even when joined
  // across the line break. A zero byte is refused because the library call above takes a C string
  // with no length, so what follows the zero would be lost.
  const struct {
    std::string cmd;
    int status;
    const char *stderrHas;
  } cases[] = {
      {"printf 'YWJjZ' | " + kQuonctl + " open", 1, "ERR_BAD_FORMAT"},
      {"printf 'YW\\nJ' | " + kQuonctl + " open", 1, "ERR_BAD_FORMAT"},
      {"printf 'YWJj\\0YWJj' | " + kQuonctl + " open", 1, "zero byte"},
      {"printf 'a\\0b' | " + kQuonctl + " seal", 1, "zero byte"},
      {"true | " + kQuonctl + " seal extra", 2, "usage"},
  };
  for (const auto &c : cases) {
    // Standard error is merged into the captured output, which is where stderrHas is looked up.
    const Result r = sh(c.cmd + " 2>&1");
    EXPECT_EQ(r.status, c.status) << c.cmd;
    EXPECT_NE(r.out.find(c.stderrHas), std::string::npos) << c.cmd << ": " << r.out;
  }
}

TEST(QuonctlBase64, AgreesWithCoreutilsBothWays) {
  quon_test::TempDir dir;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 rng(17);
  // Sizes 0 to 3 cover each padding case around one group. 49152 divides by three and 200003
  // leaves a remainder of two, so long input ends both with and without padding.
  for (size_t n : {size_t{0}, size_t{1}, size_t{2}, size_t{3}, size_t{1000}, size_t{49152}, size_t{200003}}) {
    std::string data(n, '\0');
    for (auto &c : data) c = static_cast<char>(rng());
    quon_test::write_file(dir.file("data"), data);
    // coreutils' own wrapped output decodes too, and -w wraps as it does.
    const Result wrapped = sh("base64 " + dir.file("data"));
    EXPECT_EQ(sh(kQuonctl + " base64 -w 76 < " + dir.file("data")).out, wrapped.out) << n;
    quon_test::write_file(dir.file("wrapped"), wrapped.out);
    EXPECT_EQ(sh(kQuonctl + " base64 -d < " + dir.file("wrapped")).out, data) << n;
    // With -w0 coreutils writes no newline at all, while quonctl ends its single line with one,
    // hence the newline added to want below.
    const Result want = sh("base64 -w0 " + dir.file("data"));
    const Result got = sh(kQuonctl + " base64 < " + dir.file("data"));
    ASSERT_EQ(got.status, 0) << n;
    EXPECT_EQ(got.out, want.out + "\n") << n;
    quon_test::write_file(dir.file("text"), got.out);
    const Result back = sh(kQuonctl + " base64 -d < " + dir.file("text"));
    EXPECT_EQ(back.status, 0) << n;
    EXPECT_EQ(back.out, data) << n;
  }
  EXPECT_EQ(sh("printf 'abc' | " + kQuonctl + " base64 --json").out, "\"YWJj\"\n");
}

// White space and line breaks are skipped, as coreutils does; anything else
// outside the alphabet fails after the bytes before it.
TEST(QuonctlBase64, DecodeFailsOnBadInputAfterWritingWhatCameBefore) {
  // In YW*Jj the two characters before the star carry 12 bits, enough for the one byte "a"; the
  // four bits left over are dropped. In YQ==YQ== the padding ends the data, so the second group
  // counts as bad input.
  const struct {
    const char *in;
    int status;
    const char *out;
  } cases[] = {
      {"YWJj\\n", 0, "abc"},     {"YWJj", 0, "abc"},        {"YWJj\\n\\n", 0, "abc"},
      {"YW\\nJj", 0, "abc"},      {"YWJjZ", 1, "abc"},       {"YQ==YQ==", 1, "a"},
      {"YW Jj", 0, "abc"},       {"YWJj\\r\\n", 0, "abc"},  {"\\tY W\\vJ\\fj ", 0, "abc"},
      {"YW*Jj", 1, "a"},
  };
  for (const auto &c : cases) {
    const Result r = sh(std::string("printf '") + c.in + "' | " + kQuonctl + " base64 -d 2>/dev/null");
    EXPECT_EQ(r.status, c.status) << c.in;
    EXPECT_EQ(r.out, c.out) << c.in;
  }
  EXPECT_EQ(sh("true | " + kQuonctl + " base64 -x 2>/dev/null").status, 2);
  // The JSON form belongs to encoding only, so combining it with -d is a usage error.
  EXPECT_EQ(sh("true | " + kQuonctl + " base64 --json -d 2>/dev/null").status, 2);
}
