// Every allocation of the Unicode operations fails in turn, ICU's own ones
// included: each run reports ERR_OUT_OF_MEMORY (the library's buffers),
// ERR_UNICODE (an ICU call that ran out) or ERR_OPEN_FAILED (an ICU object
// that could not be made), or still succeeds, and leaks nothing. The texts
// are long enough that every scratch buffer leaves the stack.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_interposer.hpp"
#include "fault_driver.hpp"

using quon_fault::expect_clean_failures;

namespace {

std::string long_text() {
  std::string s;
  while (s.size() < 3000) s += "Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, caf\xC3\xA9 cr\xC3\xA8me. ";
  return s;
}

// Japanese, which code page 11 holds without substitutes.
std::string japanese_text() {
  std::string s;
  while (s.size() < 3000) s += "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87 abc ";
  return s;
}

// UTF-8 through a heap buffer sized by measuring first.
template <class F>
bool fetch(F &&call, std::string *out) {
  const int n = call(nullptr, 0);
  if (n < 0) return false;
  std::vector<char> buf(static_cast<size_t>(n) + 1);
  if (call(buf.data(), n + 1) != n) return false;
  out->assign(buf.data(), static_cast<size_t>(n));
  return true;
}

}  // namespace

TEST(UnicodeAllocationFailure, Conversions) {
  const std::string text = japanese_text();
  std::string sjis;
  ASSERT_TRUE(fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF8ToCP(11, text.c_str(), o, cb); }, &sjis));
  std::string utf16;
  ASSERT_TRUE(fetch([&](char *o, int cb) { return QLIBCUnicodeStrUTF8ToCP(1, text.c_str(), o, cb); }, &utf16));
  utf16.append(2, '\0');

  // The buffers are made before the results are measured: the failing runs
  // must not touch them.
  std::vector<char> out(3 * text.size() + 8);
  const int cb = static_cast<int>(out.size());
  expect_clean_failures("QLIBCUnicodeStrUTF8ToCP", [&] {
    return QLIBCUnicodeStrUTF8ToCP(11, text.c_str(), out.data(), cb) == static_cast<int>(sjis.size()) &&
           std::memcmp(out.data(), sjis.data(), sjis.size()) == 0;
  }, {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  expect_clean_failures("QLIBCUnicodeStrCPToUTF8", [&] {
    return QLIBCUnicodeStrCPToUTF8(11, sjis.c_str(), out.data(), cb) == static_cast<int>(text.size()) &&
           text == out.data();
  }, {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  expect_clean_failures("QLIBCUnicodeStrUTF16ToUTF8", [&] {
    return QLIBCUnicodeStrUTF16ToUTF8(utf16.data(), out.data(), cb) == static_cast<int>(text.size()) &&
           text == out.data();
  }, {ERR_OUT_OF_MEMORY, ERR_UNICODE});
}

TEST(UnicodeAllocationFailure, CaseNormalisationAndCounting) {
  const std::string text = long_text();
  std::string upper;
  ASSERT_TRUE(fetch([&](char *o, int cb) { return QLIBCUnicodeUTF8StrUpper(text.c_str(), o, cb); }, &upper));
  std::vector<char> out(3 * text.size() + 8);
  const int cb = static_cast<int>(out.size());
  expect_clean_failures("QLIBCUnicodeUTF8StrUpper", [&] {
    return QLIBCUnicodeUTF8StrUpper(text.c_str(), out.data(), cb) == static_cast<int>(upper.size()) &&
           upper == out.data();
  }, {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  // The normaliser's own failures map to ERR_UNICODE or ERR_SYSTEM.
  expect_clean_failures("QLIBCUnicodeUTF8StrNormalize", [&] {
    return QLIBCUnicodeUTF8StrNormalize(text.c_str(), out.data(), cb) == 0 && text == out.data();
  }, {ERR_OUT_OF_MEMORY, ERR_UNICODE, ERR_SYSTEM});
  const int count = QLIBCUnicodeUTF8StrCountChar(text.c_str());
  ASSERT_GT(count, 0);
  expect_clean_failures("QLIBCUnicodeUTF8StrCountChar",
                        [&] { return QLIBCUnicodeUTF8StrCountChar(text.c_str()) == count; });
}

// The growth of the caller's buffer: when it fails, the caller still owns
// the old buffer (freed here, so a lost one shows as a leak).
TEST(UnicodeAllocationFailure, UTF16UpperKeepsTheOldBufferWhenGrowthFails) {
  std::u16string src;
  while (src.size() < 600) src += u"stra\u00DFe ";
  expect_clean_failures("QLIBCUnicodeIUTF16StrUpper", [&] {
    auto *buf = static_cast<UChar *>(std::malloc(4 * sizeof(UChar)));
    if (buf == nullptr) {
      QLIBCErrSetEx(ERR_OUT_OF_MEMORY, "test", __LINE__);
      return false;
    }
    const int k = QLIBCUnicodeIUTF16StrUpper(reinterpret_cast<const UChar *>(src.c_str()), &buf, 4);
    const bool ok = k == static_cast<int>(src.size() + src.size() / 7) && buf[0] == u'S' && buf[k] == 0;
    std::free(buf);
    return ok;
  }, {ERR_OUT_OF_MEMORY, ERR_UNICODE});
}

TEST(UnicodeAllocationFailure, Comparisons) {
  const std::string a = long_text();
  std::string b = a;
  b.back() = 'x';
  expect_clean_failures("QLIBCUnicodeUTF8StrCmp", [&] { return QLIBCUnicodeUTF8StrCmp(a.c_str(), b.c_str()) == -1; },
                        {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  expect_clean_failures("QLIBCUnicodeUTF8StrCaseCmp",
                        [&] { return QLIBCUnicodeUTF8StrCaseCmp(a.c_str(), b.c_str()) == -1; },
                        {ERR_OUT_OF_MEMORY, ERR_UNICODE});
  // Opening the collator again after a re-initialisation: an ICU that
  // cannot build it reports ERR_OPEN_FAILED, and the next call retries.
  expect_clean_failures("collator reopened", [&] {
    QLIBCUnicodeReInitLocale();
    const bool ok = QLIBCUnicodeUTF8StrCmp("a", "b") == -1;
    QLIBCUnicodeReInitLocale();  // closing it makes its blocks count as freed
    return ok;
  }, {ERR_OPEN_FAILED, ERR_OUT_OF_MEMORY, ERR_UNICODE});
}

// A converter that cannot be opened leaves its slot empty: the next request
// opens it. Id 23 is used nowhere else in this program, so its first
// opening happens here, with each allocation failing in turn until one
// opening copes. (ICU keeps the code-page tables it loaded on the way in a
// cache of its own, so blocks are not counted here.)
TEST(UnicodeAllocationFailure, FailedConverterOpeningIsRetried) {
  int failures = 0;
  UConverter *c = nullptr;
  for (long n = 0; n < 1000 && c == nullptr; ++n) {
    quonerrno = 0;
    quon_fault::arm(n);
    c = QLIBCUnicodeIOpenConvertor(23);
    const bool injected = quon_fault::disarm();
    if (c == nullptr) {
      ++failures;
      EXPECT_TRUE(injected) << n;
      EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED) << n;
      EXPECT_STREQ(QLIBCErrorGetFile(), "unicode_open_convertor");
    }
  }
  ASSERT_NE(c, nullptr);
  EXPECT_GT(failures, 0);
  EXPECT_EQ(QLIBCUnicodeIOpenConvertor(23), c);
  char out[8];
  EXPECT_EQ(QLIBCUnicodeStrUTF8ToCP(23, "\xCE\xB1", out, sizeof out), 1);
  EXPECT_EQ(static_cast<unsigned char>(out[0]), 0xE1);  // Macintosh Greek alpha
}
