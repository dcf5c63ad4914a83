#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
using quonctl_test::sh;

// Standard output of a shell command as hex, and its exit status.
std::string hex_of(const std::string &cmd, int *status) {
  std::string out;
  FILE *p = popen((cmd + " | od -An -v -tx1 | tr -d ' \\n'").c_str(), "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  int st = p ? pclose(p) : -1;
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
}  // namespace

// ICU's own converter tool gives the bytes of the code page behind each id.
TEST(QuonctlConvert, AgreesWithIcusConverterTool) {
  struct {
    const char *text;  // printf format of UTF-8 input
    int to;
    const char *uconvName;
  } cases[] = {
      {"caf\\303\\251 \\342\\202\\254", 17, "windows-1252"},
      {"caf\\303\\251", 37, "macintosh"},
      {"\\320\\277\\321\\200\\320\\270", 16, "windows-1251"},
      {"\\346\\227\\245\\346\\234\\254", 11, "windows-932"},
      {"\\355\\225\\234", 13, "windows-949"},
      {"A\\303\\251", 1, "UTF-16"},
  };
  for (const auto &c : cases) {
    std::string input = std::string("printf '") + c.text + "'";
    int st = -1;
    std::string ours = hex_of(input + " | " + kQuonctl + " convert --from 0 --to " + std::to_string(c.to), &st);
    std::string theirs = hex_of(input + " | uconv -f UTF-8 -t " + c.uconvName, nullptr);
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs) << c.uconvName;
    // And back again.
    std::string back = hex_of(input + " | " + kQuonctl + " convert --from 0 --to " + std::to_string(c.to) + " | " +
                                  kQuonctl + " convert --from " + std::to_string(c.to) + " --to 0",
                              nullptr);
    EXPECT_EQ(back, hex_of(input, nullptr)) << c.uconvName;
  }
}

TEST(QuonctlConvert, UTF16InputNeedsItsMark) {
  int st = -1;
  EXPECT_EQ(hex_of("printf '\\376\\377\\000A\\000B' | " + kQuonctl + " convert --from 1 --to 0", &st), "4142");
  EXPECT_EQ(hex_of("printf '\\377\\376A\\000' | " + kQuonctl + " convert --from 1 --to 17", &st), "41");
  EXPECT_EQ(sh("printf 'A\\000' | " + kQuonctl + " convert --from 1 --to 0 >/dev/null 2>&1"), 1);
}

TEST(QuonctlConvert, UsageAndConversionErrors) {
  struct {
    const char *args;
    int want;
  } cases[] = {
      {"convert --from 0", 2},
      {"convert --from 42 --to 0", 2},
      {"convert --from x --to 0", 2},
      {"convert --from 0 --to 0 extra", 2},
      {"convert --from 0 --to 17", 1},  // the input below is not UTF-8
  };
  for (const auto &c : cases)
    EXPECT_EQ(sh("printf '\\303' | " + kQuonctl + " " + c.args + " >/dev/null 2>&1"), c.want) << c.args;
}
