// quonctl convert: agreement with ICU's converter tool, UTF forms, usage and conversion errors.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
using quonctl_test::sh;

// Standard output of a shell command as hex, and its exit status.
std::string hex_of(const std::string &cmd, int *status) {
  std::string out;
  // The od options drop the offset column and keep repeated lines from folding into a star, and tr
  // removes the spacing, so the two bytes of é come back as c3a9.
  FILE *p = popen((cmd + " | od -An -v -tx1 | tr -d ' \\n'").c_str(), "r");
  char buf[256];
  while (p && std::fgets(buf, sizeof buf, p)) out += buf;
  int st = p ? pclose(p) : -1;
  // If popen failed, st is -1, which WIFEXITED does not take for a normal exit, so the caller gets
  // -1 as it does for a shell ended by a signal.
  if (status) *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}
}  // namespace

// ICU's own converter tool gives the bytes of the code page behind each id.
TEST(QuonctlConvert, AgreesWithIcusConverterTool) {
  struct {
    // The doubled backslash leaves \303 in the string, the single quotes carry it through the
    // shell, and printf turns it into the byte C3.
    const char *text;  // printf format of UTF-8 input
    int to;
    // ICU's UTF-16 converter puts a byte order mark first, in the machine's own byte order, so
    // page 1 has to write the same mark for the bytes to agree.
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
    // Without this check a machine lacking uconv could pass with two empty results that compare
    // equal.
    EXPECT_FALSE(theirs.empty());
    EXPECT_EQ(ours, theirs) << c.uconvName;
    // And back again.
    std::string back = hex_of(input + " | " + kQuonctl + " convert --from 0 --to " + std::to_string(c.to) + " | " +
                                  kQuonctl + " convert --from " + std::to_string(c.to) + " --to 0",
                              nullptr);
    // The round trip holds only for text whose characters all exist in the target page, so a new
    // row must keep to such characters.
    EXPECT_EQ(back, hex_of(input, nullptr)) << c.uconvName;
  }
}

TEST(QuonctlConvert, UTF16InputNeedsItsMark) {
  int st = -1;
  // FE FF marks big-endian order, so 00 41 00 42 reads as AB and leaves as 41 42 without the mark.
  EXPECT_EQ(hex_of("printf '\\376\\377\\000A\\000B' | " + kQuonctl + " convert --from 1 --to 0", &st), "4142");
  // FF FE marks little-endian order, so here the low byte 41 comes first.
  EXPECT_EQ(hex_of("printf '\\377\\376A\\000' | " + kQuonctl + " convert --from 1 --to 17", &st), "41");
  // With no mark the byte order is unknown, and the input is refused with status 1 instead of
  // being read in a default order.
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
  // Each row gets the same lone lead byte C3. The usage rows still end in 2, not 1, so bad
  // arguments win over bad input.
  for (const auto &c : cases)
    EXPECT_EQ(sh("printf '\\303' | " + kQuonctl + " " + c.args + " >/dev/null 2>&1"), c.want) << c.args;
}

// Names as well as numbers; malformed input of every encoding and
// characters without a mapping fail, naming what and where, unless
// --replace asks for the substitution.
TEST(QuonctlConvert, RefusesWhatItCannotConvertExactly) {
  const struct {
    // The check mark U+2713 is \023\047 in little-endian UTF-16. Its byte 27 is an apostrophe,
    // which written plainly would end the shell's quotes. The row with 3D D8 00 DE is the
    // surrogate pair D83D DE00, which joins to U+1F600 and gives f09f9880.
    const char *input;  // printf format
    // A page is given by identifier or name. CP1252 is a name, but a bare 1252 is read as an
    // identifier, and none has that value.
    const char *args;
    int status;
    // With --replace the unmapped character becomes the single byte 1a, so "ab✓c" gives 61 62 1a
    // 63.
    const char *hex;  // standard output
    // Offsets count input bytes, mark included: after FF FE and a two-byte "a", the next character
    // is at offset 4.
    const char *err;  // part of standard error
  } cases[] = {
      {"caf\\351", "--from windows-1252 --to utf-8", 0, "636166c3a9", ""},
      {"caf\\351", "--from CP1252 --to 0", 0, "636166c3a9", ""},
      {"caf\\303\\251", "--from utf8 --to quon_win_westeuro_1252", 0, "636166e9", ""},
      {"caf\\303\\251", "--from UTF-8 --to macintosh", 0, "6361668e", ""},
      {"\\342\\234\\223", "--from 0 --to 2", 1, "", "U+2713 \"\xe2\x9c\x93\" at byte offset 0 has no mapping in code page 2"},
      {"ab\\342\\234\\223c", "--from utf-8 --to windows-1252", 1, "", "U+2713 \"\xe2\x9c\x93\" at byte offset 2"},
      {"ab\\342\\234\\223c", "--replace --from utf-8 --to windows-1252", 0, "61621a63", ""},
      {"\\377\\376a\\000\\023\\047", "--from utf-16 --to windows-1252", 1, "", "U+2713 \"\xe2\x9c\x93\" at byte offset 4"},
      {"\\202\\240\\342\\234\\223", "--from 0 --to 1252", 2, "", "unknown code page 1252"},
      {"\\377\\376\\000\\330A\\000", "--from 1 --to 0", 1, "", "lone surrogate at byte offset 2"},
      {"\\377\\376\\000\\334", "--from 1 --to 0", 1, "", "lone surrogate at byte offset 2"},
      {"\\377\\376A", "--from 1 --to 0", 1, "", "odd trailing byte at byte offset 2"},
      {"\\377\\376=\\330\\000\\336", "--from 1 --to 0", 0, "f09f9880", ""},
      {"\\202", "--from cp932 --to 0", 1, "", "not valid text in code page 11 (windows-932)"},
      {"\\202\\240", "--from cp932 --to 0", 0, "e38182", ""},
      {"a\\303", "--from 0 --to 17", 1, "", "malformed UTF-8 at byte offset 1"},
      {"a\\355\\240\\200", "--from 0 --to 0", 1, "", "malformed UTF-8 at byte offset 1"},
      {"a", "--from no-such-page --to 0", 2, "", "unknown code page no-such-page"},
      {"a", "--json --from 0 --to 0", 2, "", "unknown option --json"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const std::string cmd = std::string("printf '") + c.input + "' | " + kQuonctl + " convert " + c.args;
    int st = -1;
    // The redirection binds to quonctl, the last command in cmd, so the file receives its messages
    // and not those of od or tr.
    EXPECT_EQ(hex_of(cmd + " 2>/tmp/convert.err", &st), c.hex);
    // The status of the pipeline is od's; run once more for quonctl's.
    EXPECT_EQ(sh(cmd + " >/dev/null 2>&1"), c.status);
    // This reads the messages of the first run, since the second one discards its own.
    std::FILE *f = std::fopen("/tmp/convert.err", "r");
    std::string err;
    char buf[512];
    while (f != nullptr && std::fgets(buf, sizeof buf, f)) err += buf;
    if (f != nullptr) std::fclose(f);
    EXPECT_NE(err.find(c.err), std::string::npos) << err;
  }
}

TEST(QuonctlConvert, CodePageListNamesEveryIdentifier) {
  const quonctl_test::Output list = quonctl_test::capture(kQuonctl + " codepage --list");
  ASSERT_EQ(list.status, 0);
  std::istringstream rows(list.out);
  std::string row;
  std::getline(rows, row);  // header
  int n = 0;
  for (; std::getline(rows, row); ++n) {
    std::istringstream words(row);
    int id = -1;
    std::string converter, page;
    words >> id >> converter >> page;
    // Identifiers must start at 0 and rise by one per row, because n counts the rows after the
    // header.
    EXPECT_EQ(id, n) << row;
    // Both names are accepted where an identifier is.
    const std::string input = id == 1 ? "\\377\\376A\\000" : "A";
    // Page 1 is fed a byte order mark because it refuses input without one. Only the exit status
    // counts here, not the converted bytes.
    for (const std::string &name : {converter, page})
      EXPECT_EQ(sh("printf '" + input + "' | " + kQuonctl + " convert --from " + name + " --to 0 >/dev/null"), 0)
          << row;
  }
  // Identifiers thus run from 0 to 41, which is why the usage test can take 42 as an unknown one.
  // Adding a page means changing both places.
  EXPECT_EQ(n, 42);
}
