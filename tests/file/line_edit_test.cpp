// Line-oriented edits: get, add, set, comment, replace and remove lines, the byte-order mark.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "quon_test.hpp"
#include "rewrite_support.hpp"

using quon_test::dir_entries;
using quon_test::Edit;
using quon_test::read_file;
using quon_test::run_edits;
using quon_test::stat_of;
using quon_test::TempDir;
using quon_test::write_file;
using quon_test::clear_err;
using quon_test::list_of;

// The expected returns show the length rule: the matched text without its LF, plus one for the
// terminating NUL. "abc" gives 4 and "last abc", which ends the file without an LF, gives 9. The
// "#abc" line holds the pattern too, but it is skipped as a comment.
TEST(GetLine, FirstOrLastMatchingLine) {
  TempDir dir;
  const std::string path = dir.file("f.txt");
  write_file(path, "#abc\nabc\nxabcx\r\nlast abc");
  char out[16];
  EXPECT_EQ(QLIBCFileGetLine(path.c_str(), "abc", out, sizeof out, 0), 4);
  EXPECT_STREQ(out, "abc");
  // LINE_MATCH_ALL does not collect several lines here; it moves the choice from the first
  // matching line to the last one.
  EXPECT_EQ(QLIBCFileGetLine(path.c_str(), "abc", out, sizeof out, LINE_MATCH_ALL), 9);
  EXPECT_STREQ(out, "last abc");
  // Only the LF is cut off. The CR of a CRLF line stays in the buffer and is counted, so "xabcx\r"
  // returns 6 + 1 = 7.
  EXPECT_EQ(QLIBCFileGetLine(path.c_str(), "X", out, sizeof out, LINE_MATCH_CASELESS | LINE_MATCH_PREFIX), 7);
  EXPECT_STREQ(out, "xabcx\r");
  clear_err();
  EXPECT_EQ(QLIBCFileGetLine(path.c_str(), "zzz", out, sizeof out, 0), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  // Too small: -1 and a zeroed buffer.
  char small[3] = {'q', 'q', 'q'};
  // "abc" needs 4 bytes with its NUL and the buffer has 3. The buffer starts out filled with 'q'
  // so that the zeroing can be told apart from bytes that were never touched.
  EXPECT_EQ(QLIBCFileGetLine(path.c_str(), "abc", small, sizeof small, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(std::string(small, 3), std::string(3, '\0'));
  // A line far longer than any read block is one line.
  write_file(path, std::string(5000, 'a') + "needle\nneedle2\n");
  std::string big(6000, 'z');
  // 5000 + 6 + 1 = 5007. The second line also contains "needle", so with flags 0 the result also
  // shows that the search stops at the first match.
  EXPECT_EQ(QLIBCFileGetLine(path.c_str(), "needle", big.data(), 6000, 0), 5007);
  EXPECT_EQ(std::string(big.c_str()), std::string(5000, 'a') + "needle");
  struct {
    const char *path, *pattern;
    char *out;
    int size, flags, code;
  } bad[] = {
      {nullptr, "a", out, 16, 0, ERR_BAD_PARAMETER}, {path.c_str(), nullptr, out, 16, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "a", nullptr, 16, 0, ERR_BAD_PARAMETER}, {path.c_str(), "a", out, 0, 0, ERR_BAD_PARAMETER},
      {path.c_str(), "a", out, 16, -2, ERR_BAD_PARAMETER}, {"/tmp/none", "a", out, 16, 0, ERR_OPEN_FAILED},
      {dir.path().c_str(), "a", out, 16, 0, ERR_OPEN_FAILED},
  };
  // The last error is cleared before each row, so a code left behind by the previous row cannot
  // satisfy the check. Each bad argument stands alone in its row, with the others valid, and a
  // directory as path fails at opening just like a missing file.
  for (const auto &b : bad) {
    clear_err();
    EXPECT_EQ(QLIBCFileGetLine(b.path, b.pattern, b.out, b.size, b.flags), -1);
    EXPECT_EQ(QLIBCErrGet(), b.code);
  }
}

// Unlike QLIBCFileGetLine, the items keep their line ending, LF or CRLF, so an empty line is
// stored as "\n" and a last line without an LF is stored bare.
TEST(ReadLines, OneItemPerLineWhateverItsLength) {
  TempDir dir;
  const std::string path = dir.file("f.txt");
  const std::string longLine(1500, 'L');
  write_file(path, "one\n\n" + longLine + "\ntwo\r\nlast");
  SzList *l = list_of({"before"});
  // Items are appended behind what the list already holds, which is why "before" stays at index 0
  // and five lines make six items. The list is passed by address because growing it can change the
  // caller's pointer.
  ASSERT_EQ(QLIBCFileReadLines(path.c_str(), &l), 0);
  ASSERT_EQ(l->nItem, 6);
  // The nullptr at index 3 stands for the 1500-character line, which is compared separately after
  // the loop.
  const char *want[] = {"before", "one\n", "\n", nullptr, "two\r\n", "last"};
  for (int i = 0; i < 6; ++i)
    if (want[i] != nullptr) {
      EXPECT_STREQ(l->pszItem[i], want[i]);
    }
  EXPECT_EQ(std::string(l->pszItem[3]), longLine + "\n");
  // Many lines: the list grows (and moves) as needed.
  std::string many;
  for (int i = 0; i < 3000; ++i) many += "line " + std::to_string(i) + "\n";
  write_file(path, many);
  // Emptying the list keeps it allocated, so the same pointer serves the next read and the count
  // starts again from zero.
  QLIBCSzListRemoveAll(l);
  ASSERT_EQ(QLIBCFileReadLines(path.c_str(), &l), 0);
  ASSERT_EQ(l->nItem, 3000);
  EXPECT_STREQ(l->pszItem[2999], "line 2999\n");
  clear_err();
  EXPECT_EQ(QLIBCFileReadLines("/tmp/none", &l), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  // The function needs an existing list to append to. A null list pointer is a bad parameter, not
  // a request to allocate one.
  SzList *null = nullptr;
  EXPECT_EQ(QLIBCFileReadLines(path.c_str(), &null), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  QLIBCSzListFree(l);
}

TEST(AddLine, InsertsBeforeOrAfter) {
  // The returned closure copies the pattern and text pointers, not the characters. That works
  // because the arguments are string literals or null, which outlive the run.
  auto add = [](const char *pattern, const char *text, int flags) {
    return [=](const char *p) { return QLIBCFileAddLine(p, pattern, text, flags); };
  };
  // Each row gives a name, the content before, the edit, its expected return value, the content
  // after and, where the edit reports one, the error code. The text is passed without an LF and
  // gets one. If the file's last line has none, an LF is put in first, so "a\nb" becomes
  // "a\nb\nnew\n" and not "a\nbnew\n".
  run_edits({
      {"no pattern: first line", "a\nb\n", add(nullptr, "new", 0), 1, "new\na\nb\n"},
      {"no pattern, empty file", "", add(nullptr, "new", 0), 1, "new\n"},
      {"append", "a\nb\n", add(nullptr, "new", LINE_ADD_AFTER), 1, "a\nb\nnew\n"},
      {"append, guard", "a\nb", add(nullptr, "new", LINE_ADD_AFTER), 1, "a\nb\nnew\n"},
      {"append, empty file", "", add(nullptr, "new", LINE_ADD_AFTER), 1, "new\n"},
      {"before match", "a\nkey=1\nkey=2\n", add("key", "new", 0), 1, "a\nnew\nkey=1\nkey=2\n"},
      {"after match", "a\nkey=1\nkey=2\n", add("key", "new", LINE_ADD_AFTER), 1, "a\nkey=1\nnew\nkey=2\n"},
      {"before last match", "a\nkey=1\nkey=2\n", add("key", "new", LINE_MATCH_ALL), 1, "a\nkey=1\nnew\nkey=2\n"},
      {"after last match", "a\nkey=1\nkey=2\n", add("key", "new", LINE_MATCH_ALL | LINE_ADD_AFTER), 1,
       "a\nkey=1\nkey=2\nnew\n"},
      {"after last line without LF", "a\nkey=1", add("key", "new", LINE_ADD_AFTER), 1, "a\nkey=1\nnew\n"},
      {"caseless prefix", "a\nKEY=1\n", add("key", "new", LINE_MATCH_CASELESS | LINE_MATCH_PREFIX), 1,
       "a\nnew\nKEY=1\n"},
      {"comment never matches", "#key\n", add("key", "new", 0), 0, "#key\n", ERR_KEY_NOT_FOUND},
      {"no match", "a\nb", add("zzz", "new", 0), 0, "a\nb", ERR_KEY_NOT_FOUND},
  });
  TempDir dir;
  // A missing file is created holding just the new line, even though a pattern is given that
  // nothing can match. In an existing file the same miss returns 0 and leaves the content alone.
  EXPECT_EQ(QLIBCFileAddLine(dir.file("missing").c_str(), "zzz", "only", 0), 1);
  EXPECT_EQ(read_file(dir.file("missing")), "only\n");
  EXPECT_EQ(QLIBCFileAddLine(dir.file("x").c_str(), nullptr, nullptr, 0), -1);
  EXPECT_EQ(QLIBCFileAddLine(dir.path().c_str(), nullptr, "x", 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

// One line at most changes per call. LINE_MATCH_ALL again selects the last match, so deleting "a="
// from "a=1\nb=2\na=3" with it leaves "a=1\nb=2\n". Null text means delete.
TEST(SetLine, ReplacesOrDeletesOneLine) {
  auto set = [](const char *pattern, const char *text, int flags) {
    return [=](const char *p) { return QLIBCFileSetLine(p, pattern, text, flags); };
  };
  run_edits({
      {"replace first", "a=1\nb=2\na=3\n", set("a=", "A", 0), 1, "A\nb=2\na=3\n"},
      {"replace last", "a=1\nb=2\na=3\n", set("a=", "A", LINE_MATCH_ALL), 1, "a=1\nb=2\nA\n"},
      {"delete first", "a=1\nb=2\na=3\n", set("a=", nullptr, 0), 1, "b=2\na=3\n"},
      {"delete last only", "a=1\nb=2\na=3", set("a=", nullptr, LINE_MATCH_ALL), 1, "a=1\nb=2\n"},
      {"suffix", "x1\nx2\n", set("2", "y", LINE_MATCH_SUFFIX), 1, "x1\ny\n"},
      {"no match", "a=1\n", set("q", "A", 0), 0, "a=1\n", ERR_KEY_NOT_FOUND},
  });
  TempDir dir;
  EXPECT_EQ(QLIBCFileSetLine(dir.file("m1").c_str(), "p", "text", 0), 1);
  EXPECT_EQ(read_file(dir.file("m1")), "text\n");
  // Deleting from a missing file still returns 1 and leaves an empty file behind, so a caller
  // cannot take 1 as proof that a line was found.
  EXPECT_EQ(QLIBCFileSetLine(dir.file("m2").c_str(), "p", nullptr, 0), 1);
  EXPECT_EQ(read_file(dir.file("m2")), "");
}

// The return value is a flag and not a count: the first two rows change two lines each and still
// expect 1. Commenting puts '#' in column 0, ahead of the indentation. Uncommenting drops the
// blanks before '#' together with it but keeps those after it, so the two are not exact inverses
// for an indented line.
TEST(LineComment, CommentsAndUncommentsEveryQualifyingLine) {
  auto comment = [](const char *text, int un) {
    return [=](const char *p) { return QLIBCFileLineComment(p, text, un); };
  };
  run_edits({
      {"comment keeps blanks", "  value=1\nother\nvalue=2", comment("value", 0), 1,
       "#  value=1\nother\n#value=2"},
      {"uncomment drops blanks", "  #value=1\n\t# value=2\nvalue=3\n", comment("value", 1), 1,
       "value=1\n value=2\nvalue=3\n"},
      {"no double comment", "  #value=1\n", comment("value", 0), 0, "  #value=1\n", ERR_KEY_NOT_FOUND},
      {"nothing to uncomment", "value=1\n", comment("value", 1), 0, "value=1\n", ERR_KEY_NOT_FOUND},
      {"NUL bytes survive", std::string("v=a\0b\n", 6), comment("v=", 0), 1, std::string("#v=a\0b\n", 7)},
  });
}

// Here the return value is the number of replacements, and replaced text is not searched again:
// "aaaa" with "aa" to "a" gives "aa" and 2, not a further collapse to "a". The match works on the
// raw content, so comment lines are changed as well.
TEST(ReplaceSubStr, EveryOccurrenceWithoutOverlap) {
  auto rep = [](const char *sub, const char *with) {
    return [=](const char *p) { return QLIBCFileReplaceSubStr(p, sub, with); };
  };
  run_edits({
      {"shrink", "aaaa\n", rep("aa", "a"), 2, "aa\n"},
      {"grow", "aa\n", rep("a", "aa"), 2, "aaaa\n"},
      {"comments too", "#x=1\nx=1\n", rep("x", "y"), 2, "#y=1\ny=1\n"},
      {"delete", "a-b-c", rep("-", ""), 2, "abc"},
      {"none", "abc\n", rep("z", "y"), 0, "abc\n", ERR_KEY_NOT_FOUND},
      {"across a long line", std::string(3000, 'x') + "ab\n", rep("ab", "c"), 1, std::string(3000, 'x') + "c\n"},
  });
  TempDir dir;
  write_file(dir.file("f"), "a");
  clear_err();
  // An empty search string is rejected up front as a bad parameter.
  EXPECT_EQ(QLIBCFileReplaceSubStr(dir.file("f").c_str(), "", "x"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

// The whole line without its LF must equal the argument, so a trailing blank or a CR makes it
// different, while a final line without an LF can still match. '#' has no special meaning here,
// unlike in the pattern-based edits.
TEST(RemoveAndReplaceLine, ExactLineEquality) {
  auto rm = [](const char *line) { return [=](const char *p) { return QLIBCFileRemoveLine(p, line); }; };
  // The limit caps how many lines are replaced, counted from the top. Zero turns the call into a
  // count that leaves the content alone, and then finding nothing returns 0 with no error
  // expected. With a limit of 5, the same miss reports ERR_KEY_NOT_FOUND.
  auto rep = [](const char *old, const char *with, uint64_t max) {
    return [=](const char *p) { return QLIBCFileReplaceLine(p, old, with, max); };
  };
  run_edits({
      {"remove all equal", "x\n#x\nx\nx \nx", rm("x"), 3, "#x\nx \n"},
      {"remove comment line", "#x\na\n", rm("#x"), 1, "a\n"},
      {"CR makes it differ", "x\r\n", rm("x"), 0, "x\r\n", ERR_KEY_NOT_FOUND},
      {"replace first only", "x\nx\nx\n", rep("x", "y", 1), 1, "y\nx\nx\n"},
      {"replace two", "x\na\nx\nx\n", rep("x", "y", 2), 2, "y\na\ny\nx\n"},
      {"delete by replace", "x\na\nx\n", rep("x", nullptr, UINT64_MAX), 2, "a\n"},
      {"count only", "x\nx\na\n", rep("x", "y", 0), 2, "x\nx\na\n"},
      {"count only, none", "a\n", rep("x", "y", 0), 0, "a\n"},
      {"replace none", "a\n", rep("x", "y", 5), 0, "a\n", ERR_KEY_NOT_FOUND},
  });
  // A recognisable error is planted first because these two functions return -1 for a missing file
  // without setting the last error. After such a failure QLIBCErrGet still reports whatever an
  // earlier call left.
  QLIBCErrSetEx(ERR_TIMEOUT, "sentinel", 1);
  EXPECT_EQ(QLIBCFileRemoveLine("/tmp/none", "x"), -1);
  EXPECT_EQ(QLIBCFileReplaceLine("/tmp/none", "x", "y", 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_TIMEOUT);
}

// The return value does not tell whether a mark was there: 0 is expected both with and without
// one. One mark is removed per call, so a doubled mark leaves the second in place. An empty file
// is a read failure, unlike a file that is merely shorter than the mark.
TEST(BomStrip, RemovesExactlyTheMark) {
  const std::string bom = "\xEF\xBB\xBF";
  auto strip = [](const char *p) { return QLIBCFileUTF8BomStrip(p); };
  run_edits({
      {"mark", bom + "a=1\nb=2\n", strip, 0, "a=1\nb=2\n"},
      {"only the mark", bom, strip, 0, ""},
      {"mark twice", bom + bom + "x", strip, 0, bom + "x"},
      {"no mark", "a=1\n", strip, 0, "a=1\n"},
      {"short", "\n", strip, 0, "\n"},
      {"partial mark", "\xEF\xBB" "x", strip, 0, "\xEF\xBB" "x"},
      {"empty", "", strip, -1, "", ERR_READ_FAILED},
  });
  // Long paths are fine.
  TempDir dir;
  // Each component stays at 200 characters, under the usual limit of 255 for a single name, while
  // the full path passes 600. The directories must be created from the outside in, and a failure
  // stops the test before the write.
  std::string path = dir.path() + "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  path += "/" + std::string(200, 'd');
  ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
  path += "/" + std::string(200, 'f');
  write_file(path, bom + "x");
  EXPECT_EQ(QLIBCFileUTF8BomStrip(path.c_str()), 0);
  EXPECT_EQ(read_file(path), "x");
  EXPECT_EQ(QLIBCFileUTF8BomStrip(""), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

// Lines are matched by their leading fields, not by a substring. An empty list matches the very
// first line, even a comment, and together with LINE_ADD_AFTER it means append to the end of the
// file.
TEST(AddLineByKey, InsertsAtTheFirstMatchingFields) {
  SzList *none = QLIBCSzListAlloc(512);
  SzList *eth = list_of({"iface", "eth0"});
  auto add = [](SzList *l, const char *text, int flags) {
    // The newline is a delimiter beside the blank so that the field ending a line compares as
    // "eth0" and not as "eth0\n".
    return [=](const char *p) { return QLIBCFileAddLineByKey(p, l, text, flags, " \n"); };
  };
  // Return values and line endings depend on the mode. Insertion returns 1 and adds an LF only if
  // the text lacks one, so "  mtu 9000\n" is not doubled. Append mode returns 0 and writes the
  // text as given, leaving "new" without an LF. Null text returns 1 and changes nothing, even
  // without a match.
  run_edits({
      {"empty list: first line", "a\nb\n", add(none, "new", 0), 1, "new\na\nb\n"},
      {"empty list: comment first", "#a\nb\n", add(none, "new", 0), 1, "new\n#a\nb\n"},
      {"append mode", "a\nb", add(none, "new", LINE_ADD_AFTER), 0, "a\nb\nnew"},
      {"append mode keeps LF", "a\n", add(none, "new\n", LINE_ADD_AFTER), 0, "a\nnew\n"},
      {"before", "x\niface eth0 up\niface eth0 down\n", add(eth, "auto eth0", 0), 1,
       "x\nauto eth0\niface eth0 up\niface eth0 down\n"},
      {"after", "x\niface eth0 up\niface eth0 down\n", add(eth, "  mtu 9000\n", LINE_ADD_AFTER), 1,
       "x\niface eth0 up\n  mtu 9000\niface eth0 down\n"},
      {"after last line", "iface eth0", add(eth, "mtu", LINE_ADD_AFTER), 1, "iface eth0\nmtu\n"},
      {"empty text is an empty line", "iface eth0\n", add(eth, "", 0), 1, "\niface eth0\n"},
      {"no match", "iface eth1\n", add(eth, "x", 0), 0, "iface eth1\n", ERR_KEY_NOT_FOUND},
      {"NULL text", "a\n", add(eth, nullptr, 0), 1, "a\n"},
  });
  TempDir dir;
  clear_err();
  // The file does not exist at this point, so getting ERR_BAD_PARAMETER instead of ERR_OPEN_FAILED
  // shows that unknown flags are refused before the file is opened.
  EXPECT_EQ(QLIBCFileAddLineByKey(dir.file("f").c_str(), none, "x", 0x100, " "), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileAddLineByKey(dir.file("f").c_str(), eth, "x", 0, " "), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  // Append mode creates a missing file, whereas the keyed insert just above needs an existing one.
  EXPECT_EQ(QLIBCFileAddLineByKey(dir.file("new").c_str(), none, "x\n", LINE_ADD_AFTER, " "), 0);
  EXPECT_EQ(read_file(dir.file("new")), "x\n");
  QLIBCSzListFree(none);
  QLIBCSzListFree(eth);
}

// Unlike QLIBCFileSetLine, this changes each matching line and returns how many. Without a match
// the text is appended and 1 is returned, so 1 can mean either a replacement or an append.
// Appended text gets no LF of its own: "x" becomes "x\niface eth0".
TEST(SetLineByKey, ReplacesEveryMatchingLine) {
  SzList *eth = list_of({"iface", "eth0"});
  auto set = [](SzList *l, const char *text) {
    return [=](const char *p) { return QLIBCFileSetLineByKey(p, l, text, " \n"); };
  };
  run_edits({
      {"every match", "iface eth0 a\nx\niface eth0 b\n", set(eth, "iface eth0 c"), 2, "iface eth0 c\nx\niface eth0 c\n"},
      {"empty text removes", "iface eth0 a\nx\n", set(eth, ""), 1, "x\n"},
      {"NULL text removes", "iface eth0 a\nx\n", set(eth, nullptr), 1, "x\n"},
      {"none: appended as given", "x", set(eth, "iface eth0"), 1, "x\niface eth0"},
      {"comment is no match", "#iface eth0\n", set(eth, "iface eth0\n"), 1, "#iface eth0\niface eth0\n"},
  });
  SzList *empty = QLIBCSzListAlloc(512);
  TempDir dir;
  write_file(dir.file("f"), "a\n");
  clear_err();
  // An empty key list is refused here, while QLIBCFileAddLineByKey accepts one and takes it as the
  // first line.
  EXPECT_EQ(QLIBCFileSetLineByKey(dir.file("f").c_str(), empty, "x", " "), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileSetLineByKey(dir.file("none").c_str(), eth, "x", " "), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  QLIBCSzListFree(empty);
  QLIBCSzListFree(eth);
}

// Every line edit keeps owner, group and mode, like every rewrite.
TEST(LineEdits, KeepOwnerGroupAndMode) {
  SzList *any = QLIBCSzListAlloc(512);
  SzList *a1 = list_of({"a=1"});
  // The literal is split after \xBF because a hex escape takes in as many hex digits as follow,
  // and the 'a' of "a=1" is one.
  const std::string plain = "a=1\n", bom = "\xEF\xBB\xBF" "a=1\n";
  struct {
    const char *name;
    // The rows hold references, so the two strings must outlive the table. The by-key lambdas
    // likewise capture the list pointers by reference, so the lists are freed only after the loop.
    const std::string &content;
    std::function<int(const char *)> run;
  } ops[] = {
      {"add line", plain, [](const char *p) { return QLIBCFileAddLine(p, nullptr, "x", 0); }},
      {"set line", plain, [](const char *p) { return QLIBCFileSetLine(p, "a", "x", 0); }},
      {"comment", plain, [](const char *p) { return QLIBCFileLineComment(p, "a", 0); }},
      {"replace substring", plain, [](const char *p) { return QLIBCFileReplaceSubStr(p, "a", "b"); }},
      {"remove line", plain, [](const char *p) { return QLIBCFileRemoveLine(p, "a=1"); }},
      {"replace line", plain, [](const char *p) { return QLIBCFileReplaceLine(p, "a=1", "z", 1); }},
      {"strip mark", bom, [](const char *p) { return QLIBCFileUTF8BomStrip(p); }},
      {"add by key", plain, [&](const char *p) { return QLIBCFileAddLineByKey(p, any, "x", 0, " "); }},
      {"append by key", plain, [&](const char *p) { return QLIBCFileAddLineByKey(p, any, "x", LINE_ADD_AFTER, " "); }},
      {"set by key", plain, [&](const char *p) { return QLIBCFileSetLineByKey(p, a1, "x", "\n"); }},
  };
  TempDir dir;
  const std::string path = dir.file("f");
  for (auto &op : ops) {
    write_file(path, op.content);
    // Giving the file to another owner needs root or an equivalent capability. It must come before
    // chmod, because on Linux chown can clear the set-user-ID and set-group-ID bits that 06751
    // turns on.
    ASSERT_EQ(chown(path.c_str(), 4321, 8765), 0);
    ASSERT_EQ(chmod(path.c_str(), 06751), 0);
    const ino_t inode = stat_of(path).st_ino;
    EXPECT_GE(op.run(path.c_str()), 0) << op.name;
    struct stat st = stat_of(path);
    // A changed inode shows that the edit put a new file in place of the old one. That is why
    // owner, group and mode need checking: a new file does not get them by itself.
    EXPECT_NE(st.st_ino, inode) << op.name;
    // Without this check, an edit that did nothing would pass the ownership and mode checks
    // trivially.
    EXPECT_NE(read_file(path), op.content) << op.name;
    EXPECT_EQ(st.st_uid, 4321u) << op.name;
    EXPECT_EQ(st.st_gid, 8765u) << op.name;
    EXPECT_EQ(st.st_mode & 07777, 06751u) << op.name;
  }
  QLIBCSzListFree(any);
  QLIBCSzListFree(a1);
}
