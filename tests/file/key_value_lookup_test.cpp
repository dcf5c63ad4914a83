// Key/value look-ups: the value rule, lines that never match, first or last match, sizes, bad arguments.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include "quon_test.hpp"

using quon_test::TempDir;
using quon_test::write_file;

namespace {
struct Lookup {
  int rc;
  std::string value;
};
Lookup lookup(const std::string &path, const char *key, int flags = 0, int size = 256) {
  char out[256] = "untouched";
  int rc = QLIBCFileGetKeyValue(path.c_str(), key, out, size, flags);
  return {rc, out};
}
}  // namespace

TEST(GetKeyValue, ValueRuleCases) {
  struct {
    const char *content;
    int rc;
    const char *value;
  } cases[] = {
      {"key=\"a b\"\n", 4, "a b"},
      {"key = \" a \"\n", 4, " a "},
      {"key=v # c\n", 6, "v # c"},
      {"key=a=b\n", 4, "a=b"},
      {"key=abc\r\n", 4, "abc"},
      {"key=\"\"\n", 1, ""},
      {"key=   \n", 1, ""},
      {"key=\r\n", 1, ""},      // CR is a piece that trims to empty
      {"key=last", 5, "last"},  // last line without line feed
      {"\"key\"=1\n", 2, "1"},
      {"==key=1\n", 2, "1"},
      {"  key  =  v  \n", 2, "v"},
      {"key==v\n", 3, "=v"},
      {" #key=1\nx=1\n", 0, "untouched"},  // its key is "#key"
  };
  TempDir dir;
  for (const auto &c : cases) {
    const std::string path = dir.file("kv.conf");
    write_file(path, c.content);
    Lookup got = lookup(path, "key");
    EXPECT_EQ(got.rc, c.rc) << c.content;
    EXPECT_EQ(got.value, c.value) << c.content;
  }
}

TEST(GetKeyValue, LinesThatNeverMatch) {
  const char *contents[] = {
      "#key=1\n", ";key=1\n", "KEY=1\n", "keyx=1\n", "xkey=1\n", "\xEF\xBB\xBFkey=1\n", "",
      "key\n",    // no '=': no value
      "key=\n",   // nothing after '='
      "key=",     // same at the end of the file
  };
  TempDir dir;
  for (const char *content : contents) {
    const std::string path = dir.file("kv.conf");
    write_file(path, content);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(lookup(path, "key").rc, 0) << content;
    EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND) << content;
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_get_key_value");
  }
}

TEST(GetKeyValue, WantedKeyIsNotTrimmed) {
  TempDir dir;
  write_file(dir.file("kv.conf"), "key=1\n");
  EXPECT_EQ(lookup(dir.file("kv.conf"), "key ").rc, 0);
  EXPECT_EQ(lookup(dir.file("kv.conf"), "").rc, 0);
}

TEST(GetKeyValue, FirstOrLastMatch) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "key=1\nother=9\nkey=2\n");
  EXPECT_EQ(lookup(path, "key").value, "1");
  EXPECT_EQ(lookup(path, "key", LINE_MATCH_ALL).value, "2");
  // A first line without a value decides in first-match mode.
  write_file(path, "key=\nkey=x\n");
  EXPECT_EQ(lookup(path, "key").rc, 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_EQ(lookup(path, "key", LINE_MATCH_ALL).value, "x");
  // In last-match mode the last matching line decides, also when it has none.
  write_file(path, "key=x\nkey=\n");
  EXPECT_EQ(lookup(path, "key", LINE_MATCH_ALL).rc, 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  // Only the last value must fit.
  write_file(path, "key=averyveryverylongvalue\nkey=ab\n");
  char small[4];
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "key", small, 4, LINE_MATCH_ALL), 3);
  EXPECT_STREQ(small, "ab");
}

TEST(GetKeyValue, LengthQueryAndBufferSizes) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "a=abc\nb=abcd\n");
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "b", nullptr, 0, 0), 5);
  char four[4] = "zz";
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "a", four, 4, 0), 4);
  EXPECT_STREQ(four, "abc");
  char keep[4] = "zz";
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "b", keep, 4, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(keep, "zz");  // nothing copied that does not fit
  char one[1];
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "a", one, 1, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
}

TEST(GetKeyValue, BadArgumentsAndUnreadableFiles) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "a=1\n");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  char out[8];
  struct {
    const char *path, *key;
    char *out;
    int size, flags, code;
  } cases[] = {
      {nullptr, "a", out, 8, 0, ERR_BAD_PARAMETER},
      {path.c_str(), nullptr, out, 8, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "a", out, 8, -1, ERR_BAD_PARAMETER},
      {path.c_str(), "a", nullptr, 5, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "a", out, -8, 0, ERR_BAD_PARAMETER},
      {"/tmp/does/not/exist", "a", out, 8, 0, ERR_OPEN_FAILED},
      {dir.path().c_str(), "a", out, 8, 0, ERR_OPEN_FAILED},  // a directory
      {fifo.c_str(), "a", out, 8, 0, ERR_OPEN_FAILED},        // refused at once, never read
  };
  for (const auto &c : cases) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCFileGetKeyValue(c.path, c.key, c.out, c.size, c.flags), -1);
    EXPECT_EQ(QLIBCErrGet(), c.code);
    EXPECT_STREQ(QLIBCErrorGetFile(), "file_get_key_value");
  }
}

TEST(GetKeyValue, HugeLinesAndEmbeddedNul) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  std::string longValue(100000, 'v');
  std::string content = "pad=" + std::string(5000, 'p') + "\nkey=" + longValue + "\n";
  content += std::string("nul=ab\0cd\n", 10);
  write_file(path, content);
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "key", nullptr, 0, 0), 100001);
  std::string out(100001, '\0');
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "key", out.data(), 100001, 0), 100001);
  EXPECT_EQ(out.c_str(), longValue);
  EXPECT_EQ(lookup(path, "nul").value, "ab");  // a line is a C string
}

// The file is read in large blocks: the answer for a set of lines is the
// same wherever they fall, whether a line is cut by a block's end, lies
// wholly after a longer line than one block, or ends the file without a
// line feed. Each case is answered in a file of its own lines first; that
// answer must hold behind every filler.
TEST(GetKeyValue, AnswersDoNotDependOnWhereLinesFallInTheFile) {
  const struct {
    std::string lines;
    const char *key;
    int flags;
  } cases[] = {
      {"key=1\nother=key\nkey=2\n", "key", 0},
      {"key=1\nother=key\nkey=2\n", "key", LINE_MATCH_ALL},
      {"#key=1\n;key=2\nxkey=3\nkey_x=4\n  key  = \" 5 \" \n", "key", 0},
      {"\"key\"=6\r\nkey=7\n", "key", LINE_MATCH_ALL},
      {"key=\nkey=8\n", "key", 0},
      {"key=9\nkey=", "key", LINE_MATCH_ALL},
      {"val=key=10\nkey=11", "key", 0},
      {std::string("k\0key=12\nkey=v\0alue\n", 21), "key", 0},
      {"a key=13\nkey a=14\n", "key a", 0},
      {" =x\n=\nk=15\n", "", 0},
  };
  auto answer = [](const std::string &path, const char *key, int flags) {
    char out[64] = "untouched";
    QLIBCErrSetEx(0, nullptr, 0);
    const int rc = QLIBCFileGetKeyValue(path.c_str(), key, out, sizeof out, flags);
    return std::to_string(rc) + " " + out + " " + std::to_string(QLIBCErrGet());
  };
  // Filler lines holding neither the keys nor an empty key, of these total
  // lengths: the block is 64 KiB and grows for lines longer than that.
  const size_t fills[] = {65535, 65536, 65537, 65530, 131071, 200000};
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (const auto &c : cases) {
    write_file(path, c.lines);
    const std::string want = answer(path, c.key, c.flags);
    for (size_t fill : fills) {
      for (size_t lineLen : {size_t{100}, fill}) {  // short filler lines, or one long one
        std::string filler;
        while (filler.size() < fill) {
          const size_t left = fill - filler.size();
          size_t n = std::min(lineLen, left);
          if (left - n == 1) --n;  // never a line of its line feed alone (its key is empty)
          filler += std::string(n - 1, 'z') + "\n";
        }
        write_file(path, filler + c.lines);
        EXPECT_EQ(answer(path, c.key, c.flags), want) << "filler " << fill << "/" << lineLen << ": " << c.lines;
      }
    }
  }
}

TEST(CheckKeyValue, CaselessCompareAndMissingResult) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "key=Yes\nempty=\n");
  EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", "yes", 7), 1);
  EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", "no", 7), 0);
  EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "missing", "yes", 7), 7);
  EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "empty", "yes", 1), 1);
  quon_test::clear_log();
  EXPECT_EQ(QLIBCFileCheckKeyValue("/tmp/nope.conf", "key", "yes", 1), 0);
  EXPECT_TRUE(quon_test::log_contains("QLIBCFileGetKeyValue(key) failed [0x0900 file_get_key_value:"));
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), nullptr, "yes", 1), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_STREQ(QLIBCErrorGetFile(), "file_check_key_value");
}

// Whole values of any length are compared: around the look-up's first
// buffer and far beyond it, equal (in another case) and differing only in
// the last byte, the first line of a key deciding.
TEST(CheckKeyValue, ComparesValuesOfAnyLength) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  for (size_t len : {size_t{1}, size_t{510}, size_t{511}, size_t{512}, size_t{513}, size_t{4096},
                     size_t{100000}}) {
    SCOPED_TRACE(len);
    std::string value(len, 'a');
    value.back() = 'b';
    std::string upper(len, 'A');
    upper.back() = 'B';
    std::string differs = value;
    differs.back() = 'c';
    write_file(path, "pre=1\nkey=" + value + "\nkey=" + differs + "\n");
    QLIBCErrSetEx(ERR_LOCK_FAILED, "earlier", 7);
    EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", upper.c_str(), 9), 1);
    // A success leaves the caller's error state as it was.
    EXPECT_EQ(QLIBCErrGet(), ERR_LOCK_FAILED);
    EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", value.c_str(), 9), 1);
    EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", differs.c_str(), 9), 0);
    EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", value.substr(0, len - 1).c_str(), 9), 0);
    EXPECT_EQ(QLIBCFileCheckKeyValue(path.c_str(), "key", (value + "b").c_str(), 9), 0);
  }
}

TEST(LineKeyMatch, KeyRuleAndModifiesTheLine) {
  struct {
    const char *line, *key;
    int want;
  } cases[] = {
      {"key=1", "key", 1}, {" key =1", "key", 1}, {"\"key\"=1", "key", 1},
      {"#key=1", "key", 0}, {";key=1", "key", 0}, {" #key=1", "#key", 1},
      {"==a=1", "a", 1},   {"key", "key", 1},     {"   \n", "", 1},
      {"===", "", 0},      {"", "", 0},           {"Key=1", "key", 0},
      // The key ends at the first '=' and is trimmed; a prefix is no match.
      {"key =1", "key ", 0}, {"a=b=c", "a=b", 0},  {"key x=1", "key", 0},
      {"key x=1", "key x", 1}, {"key_1=1", "key", 0}, {"k\t\r=1", "k", 1},
      {"\" key \"=1", " key ", 1}, {"\"key=1", "\"key", 1}, {"ke", "key", 0},
  };
  for (const auto &c : cases) {
    std::string line = c.line;
    EXPECT_EQ(QLIBCILineKeyMatch(line.data(), c.key), c.want) << '[' << c.line << ']';
  }
  char line[] = "k=v";
  QLIBCILineKeyMatch(line, "k");
  EXPECT_EQ(line[1], '\0');
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCILineKeyMatch(nullptr, "k"), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(MatchLineNo, WholeLinesOfAnyLength) {
  TempDir dir;
  const std::string path = dir.file("lines");
  std::string longLine(3000, 'L');
  write_file(path, "first\r\n#comment\n" + longLine + "\nsecond\nlast");
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), "#comment"), 2);
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), longLine.c_str()), 3);
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), "second"), 4);  // a long line is one line
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), "last"), 5);
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), "first"), 0);  // CR stays part of the line
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), "first\r"), 1);
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), std::string(1023, 'L').c_str()), 0);
  EXPECT_EQ(QLIBCFileMatchLineNo(path.c_str(), "sec"), 0);
}

TEST(MatchLineNo, Failures) {
  TempDir dir;
  EXPECT_EQ(QLIBCFileMatchLineNo(nullptr, "x"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileMatchLineNo("/tmp/none", "x"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileMatchLineNo(dir.path().c_str(), "x"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_STREQ(QLIBCErrorGetFile(), "file_match_line_no");
}

TEST(GetKeyValue, ReadsTheFixedSystemPathInTheSandbox) {
  write_file("/etc/quoninfo.conf", "hostname=\"quon\"\n");
  EXPECT_EQ(lookup("/etc/quoninfo.conf", "hostname").value, "quon");
}
