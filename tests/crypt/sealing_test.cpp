// The rotor transform and string sealing: table properties, self-inverse, format, refusals.
#define QUON_WANT_ROTOR_TABLES 1
#include <gtest/gtest.h>

#include <quoncore.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "quon_test.hpp"

namespace {

// Checks the rotor transformation and the sealing built on it through the library's public calls.
// The helpers transform, seal and open_text wrap those calls with buffers of known size filled
// with 0x7f, so a byte left unwritten shows up. Sealing is the transformation followed by Base64,
// and opening reverses both steps, which lets the tests check one layer against the other. Later
// tests add threads, a forked child and the banner, whose text must not be readable in the library
// file.
std::string transform(const std::string &in) {
  std::string out(in.size() + 1, '\x7f');
  // The capacity goes in as the room available and comes back as the number of bytes written.
  size_t cap = out.size();
  EXPECT_EQ(QLIBCCryptBufCrypt(in.data(), in.size(), out.data(), &cap), 0);
  EXPECT_EQ(cap, in.size());
  EXPECT_EQ(out.back(), '\0');  // the spare byte is cleared
  out.pop_back();
  return out;
}

std::string seal(const std::string &plain) {
  // Four characters for each started group of three bytes, plus the terminator: 4 bytes of text
  // need 4 * 2 + 1 = 9.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\x7f');
  const char *r = QLIBCCryptSzEncrypt(plain.c_str(), out.data(), out.size());
  EXPECT_EQ(r, out.data()) << plain;
  // After a failed expectation an empty string is returned, so the caller carries on without
  // reading a null pointer.
  if (!r) return {};
  return std::string(r);
}

std::string open_text(const std::string &sealed) {
  // Padding counts as if it were data, so this is the upper bound the call asks for: 8 characters
  // need 2 * 3 + 1 = 7 bytes.
  std::string out((sealed.size() / 4) * 3 + 1, '\x7f');
  const char *r = QLIBCCryptSzDecrypt(sealed.c_str(), out.data(), out.size());
  EXPECT_EQ(r, out.data()) << sealed;
  if (!r) return {};
  return std::string(r);
}

// Random text without zero bytes (the kind a string can hold).
std::string random_text(std::mt19937 &rng, size_t n) {
  std::string s(n, '\0');
  // The range is 1 to 255. A zero would end the text early, since sealing takes a C string.
  for (auto &c : s) c = static_cast<char>(1 + rng() % 255);
  return s;
}

}  // namespace

TEST(RotorTables, AreAPermutationItsInverseAndAFixedPointFreePairing) {
  QUONICryptInit();
  bool identity = true;
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(t2[t1[i]], i);
    EXPECT_EQ(t1[t2[i]], i);
    EXPECT_EQ(t3[t3[i]], i) << i;
    EXPECT_NE(t3[i], i) << i;
    EXPECT_EQ(deck[i], i);
    // An identity t1 with an identity t2 would pass the inverse checks, so it is ruled out
    // separately.
    identity = identity && t1[i] == i;
  }
  EXPECT_FALSE(identity);
  EXPECT_EQ(std::strlen(buf), 12u);  // 12 characters of the DES result
  EXPECT_EQ(buf[12], '\0');
}

TEST(RotorTransform, IsItsOwnInverseUnderAllThreeNames) {
  std::mt19937 rng(5);
  // The sizes sit on both sides of 256, where the position counter wraps, and go far beyond it.
  for (size_t n : {size_t{0}, size_t{1}, size_t{255}, size_t{256}, size_t{257}, size_t{600},
                   size_t{70000}}) {
    std::string in(n, '\0');
    for (auto &c : in) c = static_cast<char>(rng());
    const std::string once = transform(in);
    EXPECT_EQ(transform(once), in) << n;
    // An empty buffer equals its own result, so a difference is asked for only from 16 bytes on.
    if (n >= 16) {
      EXPECT_NE(once, in);
    }
    // These buffers have no spare byte, unlike those of the helper, so an exact fit has to be
    // accepted too.
    std::string viaEnc(n, '\0'), viaDec(n, '\0');
    size_t a = n, b = n;
    ASSERT_EQ(QLIBCCryptBufEncrypt(in.data(), n, viaEnc.data(), &a), 0);
    ASSERT_EQ(QLIBCCryptBufDecrypt(in.data(), n, viaDec.data(), &b), 0);
    EXPECT_EQ(viaEnc, once);
    EXPECT_EQ(viaDec, once);
  }
}

TEST(RotorTransform, DependsOnPositionButNotOnEarlierCalls) {
  // Position 0 and 256 share p but differ in q.
  const std::string same(512, 'A');
  const std::string out = transform(same);
  EXPECT_NE(out[0], out[256]);
  EXPECT_NE(out[0], out[1]);
  EXPECT_EQ(transform(same), out);
  // Every buffer starts the counters afresh: a prefix transforms alike.
  EXPECT_EQ(transform(same.substr(0, 300)), out.substr(0, 300));
  // No byte ever maps to itself at position 0 (the reflector has no fixed point).
  for (int x = 0; x < 256; ++x) {
    const std::string one(1, static_cast<char>(x));
    EXPECT_NE(transform(one), one) << x;
  }
}

TEST(RotorTransform, WorksInPlaceAndOnOverlappingBuffers) {
  std::mt19937 rng(11);
  std::string in(1000, '\0');
  for (auto &c : in) c = static_cast<char>(rng());
  const std::string want = transform(in);
  // With a shift of 7, a plain forward loop would overwrite input it has not read yet; with -7 a
  // backward loop would. The 50 bytes in front and the space behind keep both shifts inside the
  // area.
  for (int shift : {0, 7, -7}) {
    std::vector<char> area(1100, '\0');
    char *src = area.data() + 50;
    std::memcpy(src, in.data(), in.size());
    char *dst = src + shift;
    size_t cap = in.size();
    ASSERT_EQ(QLIBCCryptBufCrypt(src, in.size(), dst, &cap), 0);
    EXPECT_EQ(std::string(dst, in.size()), want) << "shift " << shift;
  }
}

TEST(RotorTransform, RefusesBadArgumentsWithALogLineOnly) {
  char out[8];
  size_t cap = sizeof out;
  // Plants a recognisable error, so the checks at the end can tell that the refusals did not touch
  // the error state.
  QLIBCErrSetEx(ERR_KEY_EXISTS, "sentinel", 1);
  quon_test::clear_log();
  EXPECT_EQ(QLIBCCryptBufCrypt(nullptr, 3, out, &cap), -1);
  EXPECT_EQ(QLIBCCryptBufCrypt("abc", 3, nullptr, &cap), -1);
  EXPECT_EQ(QLIBCCryptBufCrypt("abc", 3, out, nullptr), -1);
  const std::regex wrong("crypt_buf_crypt QLIBCCryptBufCrypt\\([0-9]+\\): wrong parameters");
  int wrongLines = 0;
  for (const auto &l : quon_test::log_lines()) wrongLines += std::regex_match(l, wrong);
  EXPECT_EQ(wrongLines, 3);

  quon_test::clear_log();
  // Three bytes do not fit in two. The refusal must also leave the caller's capacity at 2 rather
  // than report a needed size.
  cap = 2;
  EXPECT_EQ(QLIBCCryptBufCrypt("abc", 3, out, &cap), -1);
  EXPECT_EQ(cap, 2u);
  ASSERT_EQ(quon_test::log_lines().size(), 1u);
  EXPECT_TRUE(std::regex_match(quon_test::log_lines()[0],
                               std::regex("crypt_buf_crypt QLIBCCryptBufCrypt\\([0-9]+\\): iLen is not enough!!")));
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_EXISTS);  // the error state is left alone
  EXPECT_STREQ(QLIBCErrorGetFile(), "sentinel");
}

TEST(Sealing, SealsToBase64OfTheLengthAndOpensAgain) {
  std::mt19937 rng(3);
  std::vector<std::string> plains = {"", "a", "ab", "abc", "abcd", "secret password", "\xff\x80\x01"};
  // Lengths 1 to 40 go through all three Base64 remainders, so no padding, one pad and two pads
  // all occur.
  for (size_t n = 1; n <= 40; ++n) plains.push_back(random_text(rng, n));
  plains.push_back(random_text(rng, 3000));
  // A text whose first byte the rotor turns into 0: still encoded in full.
  plains.push_back(transform(std::string(1, '\0')) + "bc");
  for (const auto &p : plains) {
    // The fixed generator seed makes the random texts, and with them these results, the same on
    // every run.
    const std::string sealed = seal(p);
    EXPECT_EQ(sealed.size(), 4 * ((p.size() + 2) / 3)) << p;
    EXPECT_EQ(sealed.find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // Three bytes encode to four characters without padding, so the start of a text would appear
    // unchanged if the rotor step were skipped.
    if (p.size() >= 6) {
      // Not readable at a glance: the plain text's own encoding is not in it.
      EXPECT_EQ(sealed.find(QLIBCBase64SzEncodeBuffer(p.data(), 3)), std::string::npos);
    }
    EXPECT_EQ(open_text(sealed), p);
  }
  // The sealed bytes are the transformation of the text.
  const std::string rotorZero = plains.back();
  const std::string sealed = seal(rotorZero);
  std::string raw(3, '\0');
  size_t cap = raw.size();
  ASSERT_EQ(QLIBCBase64Decode(sealed.data(), sealed.size(), raw.data(), &cap), 1);
  EXPECT_EQ(raw, transform(rotorZero));
  EXPECT_EQ(raw[0], '\0');
}

TEST(Sealing, NeedsRoomForTheTextAndItsTerminator) {
  const struct {
    const char *plain;
    size_t size;
    bool ok;
  } cases[] = {{"", 1, true}, {"", 0, false},     {"abc", 5, true},   {"abc", 4, false},
               {"abcd", 9, true}, {"abcd", 8, false}, {"abcdef", 9, true}};
  for (const auto &c : cases) {
    // One guard byte follows the size told to the call. It also gives the zero-size case a real
    // pointer, so that case tests the size and not a null argument.
    std::vector<char> out(c.size + 1, '\x7f');
    const char *r = QLIBCCryptSzEncrypt(c.plain, out.data(), c.size);
    if (c.ok) {
      ASSERT_EQ(r, out.data()) << c.plain << " " << c.size;
      EXPECT_EQ(std::strlen(r), 4 * ((std::strlen(c.plain) + 2) / 3));
    } else {
      EXPECT_EQ(r, nullptr) << c.plain << " " << c.size;
      EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
      EXPECT_STREQ(QLIBCErrorGetFile(), "crypt_sz_encrypt");
    }
    EXPECT_EQ(out[c.size], '\x7f');  // nothing past the given size
  }
}

// The malformed texts get 16 bytes of room, so their refusal comes from the format alone. Some
// have a length divisible by 4, which takes them past the length rule to the check of the
// characters.
TEST(Sealing, OpeningRefusesMalformedTextAndShortBuffers) {
  const std::string sealed8 = seal("abcdef");
  ASSERT_EQ(sealed8.size(), 8u);
  const struct {
    std::string text;
    size_t size;
    int err;
  } cases[] = {
      {"YWJjZ", 16, ERR_BAD_FORMAT},        // not a multiple of 4
      {"YW\nJ", 16, ERR_BAD_FORMAT},        // line break
      {"YWJj\nYWJ", 16, ERR_BAD_FORMAT},
      {"YQ==YQ==", 16, ERR_BAD_FORMAT},     // pad inside
      {"YW*j", 16, ERR_BAD_FORMAT},
      {sealed8, 6, ERR_BUFFER_TOO_SMALL},   // 8 characters need 7 bytes
  };
  for (const auto &c : cases) {
    std::vector<char> out(c.size);
    EXPECT_EQ(QLIBCCryptSzDecrypt(c.text.c_str(), out.data(), c.size), nullptr) << c.text;
    EXPECT_EQ(QLIBCErrGet(), c.err) << c.text;
    EXPECT_STREQ(QLIBCErrorGetFile(), "crypt_sz_decrypt");
  }
  // The smallest buffer that works: six characters and the terminator, one byte more than the
  // refused case.
  char out[7];
  EXPECT_STREQ(QLIBCCryptSzDecrypt(sealed8.c_str(), out, sizeof out), "abcdef");
  // An empty text still needs a byte for its terminator, and the x shows that it was written.
  char empty[1] = {'x'};
  EXPECT_STREQ(QLIBCCryptSzDecrypt("", empty, 1), "");
}

TEST(Sealing, NullArgumentsAreLoggedAsTheirConditions) {
  char out[16];
  const struct {
    bool seal;
    const char *text;
    char *out;
    // The condition is matched as literal log text. When opening, szPlain names the output and
    // szEncrypted the input, the reverse of sealing.
    const char *cond;
  } cases[] = {
      {true, nullptr, out, "((void *)0) != szPlain"},
      {true, "abc", nullptr, "NULL != szEncrypted"},
      {false, "YWJj", nullptr, "((void *)0) != szPlain"},
      {false, nullptr, out, "NULL != szEncrypted"},
      {false, nullptr, nullptr, "((void *)0) != szPlain"},  // the output is checked first
  };
  for (const auto &c : cases) {
    quon_test::clear_log();
    const char *r = c.seal ? QLIBCCryptSzEncrypt(c.text, c.out, sizeof out)
                           : QLIBCCryptSzDecrypt(c.text, c.out, sizeof out);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    // The spelling of the message is part of what is matched, so it must stay as the library
    // writes it.
    const std::string want = std::string("Invaild Argument (") + c.cond + ")=[0]\n";
    EXPECT_TRUE(quon_test::log_contains(want)) << c.cond;
    EXPECT_TRUE(quon_test::log_contains(c.seal ? "crypt_sz_encrypt:" : "crypt_sz_decrypt:"));
  }
}

TEST(Sealing, ConcurrentThreadsAllSealAndOpenCorrectly) {
  std::mt19937 rng(42);
  std::vector<std::string> plains;
  // The lengths run from 20 to 279 bytes, so the longest text also takes the rotor past position
  // 256.
  for (int i = 0; i < 8; ++i) plains.push_back(random_text(rng, 20 + 37 * i));
  std::vector<std::string> want;
  // The expected texts are sealed before any thread starts, so they cannot be affected by the race
  // under test.
  for (const auto &p : plains) want.push_back(seal(p));

  std::atomic<int> bad{0};
  std::atomic<bool> stop{false};
  // Set-ups of their own race with the transformations as well.
  std::thread initialiser([&] {
    while (!stop.load()) QUONICryptInit();
  });
  std::vector<std::thread> workers;
  for (size_t t = 0; t < plains.size(); ++t) {
    workers.emplace_back([&, t] {
      const std::string &p = plains[t];
      // Both buffers are exact fits and belong to one worker, so the threads share nothing here
      // but the library, the read-only inputs and the failure counter.
      std::vector<char> sealed(want[t].size() + 1), opened(want[t].size() / 4 * 3 + 1);
      for (int i = 0; i < 150; ++i) {
        const char *s = QLIBCCryptSzEncrypt(p.c_str(), sealed.data(), sealed.size());
        if (s == nullptr || want[t] != s) ++bad;
        const char *o = QLIBCCryptSzDecrypt(want[t].c_str(), opened.data(), opened.size());
        if (o == nullptr || p != o) ++bad;
      }
    });
  }
  for (auto &w : workers) w.join();
  // The initialiser is stopped only after the workers are done, so set-ups keep running for as
  // long as there is sealing to disturb.
  stop = true;
  initialiser.join();
  EXPECT_EQ(bad.load(), 0);
}

// A fork copies just the calling thread. If the busy thread holds a lock at that moment, nobody in
// the child would release it, so the library has to cope with this itself. Twenty rounds give the
// fork more chances to land on a held lock.
TEST(Sealing, ForkedChildSealsWhileTheParentIsBusy) {
  std::atomic<bool> stop{false};
  std::thread busy([&] {
    char out[64];
    while (!stop.load()) QLIBCCryptSzEncrypt("keep the lock busy", out, sizeof out);
  });
  const std::string want = seal("child text");
  for (int i = 0; i < 20; ++i) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      alarm(10);  // a lock inherited held would hang here
      char out[64];
      const char *s = QLIBCCryptSzEncrypt("child text", out, sizeof out);
      // _exit skips the exit handlers and stream flushing that belong to the parent's test run.
      // The exit code carries the result, as a failed expectation in the child would not reach the
      // parent.
      _exit(s != nullptr && want == s ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  stop = true;
  busy.join();
}

TEST(Banner, PrintsOneLineEndingInTheBuildDateStoredScrambled) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The banner is printed in a child, so the parent's own standard output needs no redirecting.
  if (pid == 0) {
    dup2(fds[1], 1);
    QLIBCCopyright();
    // _exit does not flush stdio, and output to a pipe is buffered, so without this the line would
    // be lost.
    fflush(stdout);
    _exit(0);
  }
  // The parent must drop its own write end, or the read loop would never see the end of the pipe.
  close(fds[1]);
  std::string line;
  char chunk[256];
  ssize_t got;
  while ((got = read(fds[0], chunk, sizeof chunk)) > 0) line.append(chunk, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(std::regex_match(
      line, std::regex("libquoncore 7\\.[0-9.]+ [^\n]* built "
                       "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ 123][0-9] [0-9]{4}\n")))
      << line;

  // Neither the line nor a piece of it is in the library file.
  Dl_info info{};
  // Asks the loader which file holds the banner function, so the search covers the library that is
  // really loaded.
  ASSERT_NE(dladdr(reinterpret_cast<void *>(&QLIBCCopyright), &info), 0);
  const std::string lib = quon_test::read_file(info.dli_fname);
  ASSERT_GT(lib.size(), 10000u);
  // The newline is removed so that the search is for the visible text alone.
  line.pop_back();
  EXPECT_EQ(lib.find(line), std::string::npos);
  // The first 12 characters are the library's name and a space, which may well occur in the file;
  // the 20 after them begin with the version.
  EXPECT_EQ(lib.find(line.substr(12, 20)), std::string::npos);
}
