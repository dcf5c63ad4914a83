// Sectioned files: head syntax, listing, reading and writing sections and their values, atomic appends.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

#include "quon_test.hpp"
#include "rewrite_support.hpp"

using quon_test::dir_entries;
using quon_test::Edit;
using quon_test::log_contains;
using quon_test::read_file;
using quon_test::run_edits;
using quon_test::stat_of;
using quon_test::TempDir;
using quon_test::write_file;
using quon_test::clear_err;

namespace {

// Builds a table for the writers under test. The pointer is passed by address because storing a
// pair can move the table to a larger block. The caller owns the result and frees it with
// QLIBCSzHashFree.
SzHash *hash_of(std::initializer_list<std::pair<const char *, const char *>> pairs) {
  SzHash *h = QLIBCSzHashAlloc(512);
  for (const auto &p : pairs) EXPECT_GE(QLIBCSzHashSetValue(&h, p.first, p.second), 0);
  return h;
}

// Copies the table into an ordered map, so comparisons do not depend on slot order. The loop runs
// over nSlot, not over a count of pairs, because a slot with a null key can lie between used ones.
std::map<std::string, std::string> pairs_of(const SzHash *h) {
  std::map<std::string, std::string> m;
  for (int i = 0; i < h->nSlot; ++i)
    if (h->pair[i].pszKey != nullptr) m[h->pair[i].pszKey] = h->pair[i].pszValue;
  return m;
}

// Lists the heads of a file. The names are copied out before the list is freed, and they come back
// even when the call fails, so a test that cares about failure has to pass rc.
std::vector<std::string> sections_of(const std::string &path, int *rc = nullptr) {
  SzList *l = QLIBCSzListAlloc(512);
  int n = QLIBCFileEnumSection(path.c_str(), &l);
  if (rc != nullptr) *rc = n;
  std::vector<std::string> names;
  for (int i = 0; i < l->nItem; ++i) names.push_back(l->pszItem[i]);
  QLIBCSzListFree(l);
  return names;
}

// What one section read leaves behind: the return value, the error code as it stood right after
// the call, and the pairs in the table.
struct SectionRead {
  int rc;
  int code;
  std::map<std::string, std::string> pairs;
};
SectionRead read_section(const std::string &path, const char *name) {
  SzHash *h = QLIBCSzHashAlloc(512);
  // Sets a code the read is not expected to leave. A later ERR_NONE then shows that the read
  // itself reset the error, not that none had been set before.
  QLIBCErrSetEx(ERR_UNKNOWN, "sentinel", 1);
  // The order of these three matters, and braces guarantee evaluation from left to right: the read
  // runs first, then its error code is fetched, then the table it filled, and perhaps moved, is
  // copied.
  SectionRead r{QLIBCFileGetSection(path.c_str(), name, &h), QLIBCErrGet(), pairs_of(h)};
  QLIBCSzHashFree(h);
  return r;
}
}  // namespace

// Runs one table of lines through three functions that must agree on what a head is: the plain
// test, the match against a name, and the extraction of the name. The name runs to the last ']' of
// the line, so "[a]b]" is named "a]b" and does not match "a". Blanks may follow the bracket but
// not precede the head, and blanks inside the brackets belong to the name.
TEST(SectionSyntax, HeadsNamesAndMatches) {
  struct {
    std::string line;
    int head;
    const char *name;   // the name GetSectionName gives (head lines)
    const char *match;  // a name the line must match, or not
    int matches;
  } cases[] = {
      {"[lan]\n", 1, "lan", "lan", 1},
      {"[a]  \t\n", 1, "a", "a", 1},
      {"[]\n", 1, "", "", 1},
      {"[a]b]\n", 1, "a]b", "a]b", 1},
      {"[a]b]\n", 1, "a]b", "a", 0},
      {"[ a ]\n", 1, " a ", "a", 0},
      {"[ a ]\n", 1, " a ", " a ", 1},
      {"[a]", 1, "a", "a", 1},  // last line without a line feed
      {"[a] x\n", 0, nullptr, "a", 0},
      {" [a]\n", 0, nullptr, "a", 0},
      {"[broken\n", 0, nullptr, "broken", 0},
      {"]\n", 0, nullptr, "", 0},
      {"[", 0, nullptr, "", 0},
      {"x[a]\n", 0, nullptr, "a", 0},
      {"[A]\n", 1, "A", "a", 0},  // case-sensitive
  };
  for (const auto &c : cases) {
    // The length counts the line feed where there is one but no terminating NUL.
    const int len = static_cast<int>(c.line.size());
    EXPECT_EQ(QLIBCIFileIsSection(c.line.c_str(), len), c.head) << c.line;
    EXPECT_EQ(QLIBCIFileMatchSection(c.line.c_str(), len, c.match), c.matches) << c.line;
    char out[16] = "untouched";
    EXPECT_EQ(QLIBCFileGetSectionName(c.line.c_str(), len, out, sizeof out), c.head) << c.line;
    // The buffer is compared for heads alone; for other lines just the zero result is fixed.
    if (c.head) {
      EXPECT_STREQ(out, c.name) << c.line;
    }
  }
  // The length given decides where the line ends.
  EXPECT_EQ(QLIBCIFileIsSection("[a]xyz", 3), 1);
  // Within the first three bytes the line is "[a]". With all six it would have text after the
  // bracket, which the table above shows is no head.
  EXPECT_EQ(QLIBCIFileMatchSection("[a]xyz", 3, "a"), 1);
  EXPECT_EQ(QLIBCIFileIsSection(nullptr, 3), 0);
  EXPECT_EQ(QLIBCIFileIsSection("[a]", -1), 0);
  char out[4];
  EXPECT_EQ(QLIBCFileGetSectionName("[abcd]", 6, out, 4), 0);  // the name must be shorter than the buffer
  // "ab" and its NUL take three of the four bytes, while "abcd" above would need five.
  EXPECT_EQ(QLIBCFileGetSectionName("[ab]", 4, out, 4), 1);
  EXPECT_EQ(QLIBCFileGetSectionName("[ab]", 4, nullptr, 4), 0);
  clear_err();
  // The match has three results: 1, 0 and, for a null argument, -1 with an error code. A caller
  // that uses it as a plain truth value would take -1 for a match.
  EXPECT_EQ(QLIBCIFileMatchSection(nullptr, 3, "a"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCIFileMatchSection("[a]", 3, nullptr), -1);
}

// This parser is looser than the head test: text before the '[' or after the ']' is allowed, and
// brackets are optional. "x[a]b]c" gives "a]b", from the first '[' to the last ']'. The two rows
// without a closing bracket both lose their last byte, the line feed of "lan\n" and the 'n' of
// "[open".
TEST(SectionSyntax, ParsesNamesOutOfFreeText) {
  struct {
    const char *text;
    const char *want;
  } cases[] = {{"[lan]\n", "lan"}, {"lan\n", "lan"}, {"[a] x", "a"}, {"", ""}, {"x[a]b]c", "a]b"}, {"[open", "ope"}};
  for (const auto &c : cases) {
    char out[32];
    EXPECT_EQ(QLIBCFileParseSectionName(c.text, out, sizeof out), 0) << c.text;
    EXPECT_STREQ(out, c.want) << c.text;
  }
  char small[4];
  clear_err();
  // "toolong" needs eight bytes with its NUL and the buffer has four, so the call fails instead of
  // passing off a shortened name as the real one.
  EXPECT_EQ(QLIBCFileParseSectionName("[toolong]", small, sizeof small), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SNPRINTF_TRUNCATED);
  EXPECT_EQ(QLIBCFileParseSectionName(nullptr, small, 4), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileParseSectionName("[a]", small, 0), -1);
}

TEST(EnumSection, ListsEveryHeadInFileOrder) {
  TempDir dir;
  const std::string path = dir.file("s.conf");
  write_file(path, "top=1\n[a]\nk=v\n[]\n[ b ]\n [no]\n[broken\n[a]\n[last]");
  int rc = 0;
  // The empty name and the repeated "a" are both listed. " [no]" is left out for its leading blank
  // and "[broken" for its missing bracket.
  EXPECT_EQ(sections_of(path, &rc), (std::vector<std::string>{"a", "", " b ", "a", "last"}));
  EXPECT_EQ(rc, 5);
  // Items already in the list count too.
  SzList *l = QLIBCSzListAlloc(512);
  // The result is the length of the list after the call, not the number of heads found: one item
  // pushed here plus five heads makes 6.
  QLIBCSzListPush(&l, "before");
  EXPECT_EQ(QLIBCFileEnumSection(path.c_str(), &l), 6);
  QLIBCSzListFree(l);
  // A head longer than the lister handles ends the listing with -1.
  write_file(path, "[a]\n[" + std::string(1021, 'n') + "]\n");
  sections_of(path, &rc);
  EXPECT_EQ(rc, -1);
  // The boundary lies between these two files: a name of 1020 characters is listed, one of 1021
  // fails.
  write_file(path, "[a]\n[" + std::string(1020, 'n') + "]\n");
  EXPECT_EQ(sections_of(path, &rc).size(), 2u);
  clear_err();
  sections_of(dir.file("missing"), &rc);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

TEST(GetSection, ReadsThePairsOfTheFirstSectionOfTheName) {
  TempDir dir;
  const std::string path = dir.file("s.conf");
  write_file(path,
             "k=top\n[a]\nk = \"quoted value\" \nk2=x=y\nnovalue\n=v\nempty=\n#c=1\n"
             "dup=1\ndup=2\n[broken\nafter=broken\n[a]\nsecond=1\n[e]\n\n[crlf]\r\nk=v\r\n");
  // Five of the lines in the body become pairs. "novalue" has no '=' and "=v" has no key, so both
  // are skipped, and the two "dup" lines share one key, where the later value wins. The second [a]
  // is not read, so "second" is absent.
  const SectionRead a = read_section(path, "a");
  EXPECT_EQ(a.rc, 5);
  EXPECT_EQ(a.code, ERR_NONE);
  EXPECT_EQ(a.pairs, (std::map<std::string, std::string>{
                         {"k", "quoted value"}, {"k2", "x=y"}, {"empty", ""}, {"#c", "1"}, {"dup", "2"}}))
      << "the body ends at the line [broken; a comment with '=' is a pair";
  const SectionRead e = read_section(path, "e");
  EXPECT_EQ(e.rc, 0);
  EXPECT_EQ(e.code, ERR_NONE);
  // An empty section and a missing one both return 0. The error code alone tells them apart,
  // ERR_NONE against ERR_SECTION_NOT_FOUND.
  const SectionRead missing = read_section(path, "zz");
  EXPECT_EQ(missing.rc, 0);
  EXPECT_EQ(missing.code, ERR_SECTION_NOT_FOUND);
  // The carriage return counts as a trailing blank, both after the head and after the value.
  EXPECT_EQ(read_section(path, "crlf").pairs, (std::map<std::string, std::string>{{"k", "v"}}));
  // Pairs already in the table count; a key read again is replaced.
  SzHash *h = hash_of({{"k", "old"}, {"other", "1"}});
  // The table held "k" and "other". The section's five pairs replace "k" and add four more, which
  // makes 6.
  EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "a", &h), 6);
  EXPECT_STREQ(QLIBCSzHashGetValue(h, "k"), "quoted value");
  // Many pairs: the table grows and moves.
  std::string big = "[big]\n";
  for (int i = 0; i < 2000; ++i) big += "key" + std::to_string(i) + "=" + std::string(50, 'v') + "\n";
  write_file(path, big);
  // The 6 pairs from before plus 2000 new ones. The values alone take 100000 bytes against a start
  // size of 512, so h may point elsewhere afterwards and no copy of the old pointer may be used.
  EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "big", &h), 2006);
  QLIBCSzHashFree(h);
  clear_err();
  EXPECT_EQ(read_section(dir.file("missing"), "a").rc, -1);
  // Here the address passed is valid but the table pointer behind it is null, and that too is a
  // bad argument.
  SzHash *null = nullptr;
  EXPECT_EQ(QLIBCFileGetSection(path.c_str(), "a", &null), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

// On success the function returns 0, not a length. On each failure in the first table it returns
// -1, sets a code for the reason and empties the buffer. A section without pairs is reported as
// not found, the same as one that is absent, and "value" needs six bytes, so a size of 5 is a
// truncation.
TEST(GetSectionValue, OneValueOrTheReasonWhyNot) {
  TempDir dir;
  const std::string path = dir.file("s.conf");
  write_file(path, "[a]\nk=value\n[empty]\n");
  char out[16];
  EXPECT_EQ(QLIBCFileGetSectionValue(path.c_str(), "a", "k", out, sizeof out), 0);
  EXPECT_STREQ(out, "value");
  struct {
    const char *section, *key;
    int size, code;
  } cases[] = {
      {"a", "nokey", 16, ERR_KEY_NOT_FOUND},
      {"zz", "k", 16, ERR_SECTION_NOT_FOUND},
      {"empty", "k", 16, ERR_SECTION_NOT_FOUND},
      {"a", "k", 5, ERR_SNPRINTF_TRUNCATED},
  };
  for (const auto &c : cases) {
    clear_err();
    // Old text is put in the buffer first, so the empty string expected below must come from the
    // call.
    std::strcpy(out, "stale");
    EXPECT_EQ(QLIBCFileGetSectionValue(path.c_str(), c.section, c.key, out, c.size), -1) << c.section;
    EXPECT_EQ(QLIBCErrGet(), c.code) << c.section << "/" << c.key;
    EXPECT_STREQ(out, "") << c.section << "/" << c.key << ": neither old nor truncated text";
  }
  clear_err();
  EXPECT_EQ(QLIBCFileGetSectionValue(dir.file("missing").c_str(), "a", "k", out, 16), -1);
  // A file that cannot be opened is reported as a missing section here, unlike in the section
  // lister, which gives ERR_OPEN_FAILED.
  EXPECT_EQ(QLIBCErrGet(), ERR_SECTION_NOT_FOUND);
  // Argument checks log the condition, in order.
  struct {
    // Each row spoils a single argument, so the logged condition names the check that stopped the
    // call. This function logs NULL in its expanded form, ((void *)0), while others in these tests
    // log the word NULL; the expected strings have to follow.
    const char *file, *section, *key;
    char *out;
    int size;
    const char *logged;
  } bad[] = {
      {nullptr, "a", "k", out, 16, "(((void *)0) != szFile)=[0]"},
      {"f", nullptr, "k", out, 16, "(((void *)0) != szSection)=[0]"},
      {"f", "a", nullptr, out, 16, "(((void *)0) != szKey)=[0]"},
      {"f", "a", "k", nullptr, 16, "(((void *)0) != szValue)=[0]"},
      {"f", "a", "k", out, 0, "(0 < cbValue)=[0]"},
  };
  for (const auto &b : bad) {
    // The log is emptied for each row, or a message from an earlier row could satisfy the checks.
    quon_test::clear_log();
    clear_err();
    EXPECT_EQ(QLIBCFileGetSectionValue(b.file, b.section, b.key, b.out, b.size), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(log_contains(std::string("file_get_section_value:") )) << b.logged;
    EXPECT_TRUE(log_contains(std::string("Invaild Argument ") + b.logged)) << b.logged;
  }
}

// Searches by value and returns 1 for a hit, 0 for none and -1 for a bad argument. Letter case is
// ignored in the value: "ETH0" finds "Eth0" in [b], which comes before the "eth0" in [c].
TEST(GetSectionByValue, FirstSectionAndKeyHoldingTheValue) {
  TempDir dir;
  const std::string path = dir.file("s.conf");
  write_file(path, "[a]\nx=1\n[b]\nname=Eth0\n[c]\nother=eth0\n");
  char section[16], key[16];
  EXPECT_EQ(QLIBCFileGetSectionByValue(path.c_str(), "ETH0", section, sizeof section, key, sizeof key), 1);
  EXPECT_STREQ(section, "b");
  EXPECT_STREQ(key, "name");
  // A section name that does not fit passes over the hit.
  char tiny[1];
  // The name "a" needs two bytes with its NUL. As no other section holds "1", passing over that
  // hit leaves nothing to return.
  EXPECT_EQ(QLIBCFileGetSectionByValue(path.c_str(), "1", tiny, 1, key, sizeof key), 0);
  // Without a key buffer the section is enough.
  EXPECT_EQ(QLIBCFileGetSectionByValue(path.c_str(), "1", section, sizeof section, nullptr, 0), 1);
  EXPECT_STREQ(section, "a");
  EXPECT_EQ(QLIBCFileGetSectionByValue(path.c_str(), "none", section, sizeof section, key, sizeof key), 0);
  // A missing file looks the same as a value that is not there: 0, not -1.
  EXPECT_EQ(QLIBCFileGetSectionByValue(dir.file("missing").c_str(), "1", section, 16, key, 16), 0);
  quon_test::clear_log();
  EXPECT_EQ(QLIBCFileGetSectionByValue(path.c_str(), nullptr, section, 16, key, 16), -1);
  EXPECT_TRUE(log_contains("Invaild Argument (NULL != szValue)=[0]"));
}

TEST(AddSection, AppendsInPlaceUnlessTheNameExists) {
  SzHash *h = hash_of({{"k", "v"}});
  // A row holds a label, the file before, the call, its expected result, the file after and, for
  // some, the error code. The lambdas capture h by reference, so the table must live until
  // run_edits returns. Even an empty file gets the separating line feed, and a format such as
  // "%s=%s", with no line feed at its end, is refused.
  std::vector<Edit> edits = {
      {"empty file", "", [&](const char *p) { return QLIBCFileAddSection(p, "n", h, nullptr); }, 1, "\n[n]\nk=v\n"},
      {"no final line feed", "[a]\nx=1",
       [&](const char *p) { return QLIBCFileAddSection(p, "n", h, "%s = \"%s\"\n"); }, 1, "[a]\nx=1\n[n]\nk = \"v\"\n"},
      {"exists", "[a]\n[n]  \n", [&](const char *p) { return QLIBCFileAddSection(p, "n", h, nullptr); }, 0, "[a]\n[n]  \n"},
      // Refused before anything is written, the separating line feed too.
      {"bad format: untouched", "[a]",
       [&](const char *p) { return QLIBCFileAddSection(p, "n", h, "%s=%s"); }, -1, "[a]", ERR_BAD_PARAMETER},
  };
  run_edits(edits);
  TempDir dir;
  const std::string path = dir.file("new.conf");
  // The file does not exist yet; the append creates it and writes the same bytes as for an empty
  // file.
  EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "n", h, nullptr), 1);
  EXPECT_EQ(read_file(path), "\n[n]\nk=v\n");
  clear_err();
  // A directory cannot be opened for writing even by root, so this failure does not depend on the
  // user running the tests.
  EXPECT_EQ(QLIBCFileAddSection(dir.path().c_str(), "n", h, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileAddSection(path.c_str(), "n", nullptr, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  QLIBCSzHashFree(h);
}

TEST(AddSectionAtomic, ReplacesTheFileAndKeepsOwnerAndMode) {
  SzHash *h = hash_of({{"k", "v"}});
  // The same results as for the append in place: 1 when added, 0 when the name exists, -1 when
  // refused. A caller can switch between the two functions without changing how it reads the
  // result.
  std::vector<Edit> edits = {
      {"empty file", "", [&](const char *p) { return QLIBCFileAddSectionAtomic(p, "n", h, nullptr); }, 1, "\n[n]\nk=v\n"},
      {"no final line feed", "[a]\nx=1",
       [&](const char *p) { return QLIBCFileAddSectionAtomic(p, "n", h, nullptr); }, 1, "[a]\nx=1\n[n]\nk=v\n"},
      {"exists", "[n]\n", [&](const char *p) { return QLIBCFileAddSectionAtomic(p, "n", h, nullptr); }, 0, "[n]\n"},
      {"bad format", "[a]\n", [&](const char *p) { return QLIBCFileAddSectionAtomic(p, "n", h, "%s"); }, -1, "[a]\n",
       ERR_BAD_PARAMETER},
  };
  run_edits(edits);
  TempDir dir;
  const std::string path = dir.file("new.conf");
  // The mask belongs to the whole process, so it is fixed just for this call and then put back.
  // With 022 the new file can have mode 0644; a stricter mask inherited from the shell could take
  // bits away.
  const mode_t old = umask(022);
  EXPECT_EQ(QLIBCFileAddSectionAtomic(path.c_str(), "n", h, nullptr), 1);
  umask(old);
  EXPECT_EQ(read_file(path), "\n[n]\nk=v\n");
  // The mask 07777 drops the file type bits and keeps the permission bits.
  EXPECT_EQ(stat_of(path).st_mode & 07777, 0644u);
  quon_test::clear_log();
  EXPECT_EQ(QLIBCFileAddSectionAtomic(path.c_str(), "n", nullptr, nullptr), -1);
  EXPECT_TRUE(log_contains("Invaild Argument (NULL != pHash)=[0]"));
  QLIBCSzHashFree(h);
}

// SetSection and RemoveSection act on every section of the name, yet return 1 however many they
// changed: both [a] sections are rewritten and the result is still 1. A name that is not found
// gives 0 and leaves the file as it was.
TEST(ModifySection, ReplacesRenamesOrRemovesEverySectionOfTheName) {
  SzHash *h = hash_of({{"n", "1"}});
  // The body being replaced holds pairs, comments, a blank line and a broken head. Comment lines
  // starting with '#' or ';' survive even when their section is removed; the pairs, the blank line
  // and "[broken" go. So for a rewrite the body runs on past "[broken", where the section reader
  // stops.
  const std::string file = "top=1\n[a]\nold=1\n#kept\n\n[broken\n;also kept\n[b]\nb=1\n[a]\nx=2\n";
  // The format is checked when a section is about to be written: the same bad format gives -1 for
  // [a], which exists, and 0 for "zz", which does not. The public setter refuses a null table,
  // while the engine below it accepts one and writes the head alone.
  std::vector<Edit> edits = {
      {"replace", file, [&](const char *p) { return QLIBCFileSetSection(p, "a", nullptr, h, nullptr); }, 1,
       "top=1\n[a]\nn=1\n#kept\n;also kept\n[b]\nb=1\n[a]\nn=1\n"},
      {"rename in place", file, [&](const char *p) { return QLIBCFileSetSection(p, "b", "c", h, "%s = %s\n"); }, 1,
       "top=1\n[a]\nold=1\n#kept\n\n[broken\n;also kept\n[c]\nn = 1\n[a]\nx=2\n"},
      {"remove", file, [&](const char *p) { return QLIBCFileRemoveSection(p, "a"); }, 1,
       "top=1\n#kept\n;also kept\n[b]\nb=1\n"},
      {"remove the last, without a final line feed", "[a]\n[b]\nb=1",
       [&](const char *p) { return QLIBCFileRemoveSection(p, "b"); }, 1, "[a]\n"},
      {"last line kept as it was", "[a]\nx=1\n#c", [&](const char *p) { return QLIBCFileRemoveSection(p, "a"); },
       1, "#c"},
      {"missing section", file, [&](const char *p) { return QLIBCFileRemoveSection(p, "zz"); }, 0, file,
       ERR_KEY_NOT_FOUND},
      {"bad format", file, [&](const char *p) { return QLIBCFileSetSection(p, "a", nullptr, h, "%s=%s"); }, -1,
       file, ERR_BAD_PARAMETER},
      {"bad format, missing section", file,
       [&](const char *p) { return QLIBCFileSetSection(p, "zz", nullptr, h, "%s=%s"); }, 0, file, ERR_KEY_NOT_FOUND},
      {"no table", file, [&](const char *p) { return QLIBCFileSetSection(p, "a", nullptr, nullptr, nullptr); }, -1,
       file, ERR_BAD_PARAMETER},
      {"engine without table writes the head alone", "[a]\nx=1\n",
       [&](const char *p) { return QLIBCIFileModifySection(p, "a", nullptr, nullptr, 1, nullptr); }, 1, "[a]\n"},
  };
  run_edits(edits);
  clear_err();
  EXPECT_EQ(QLIBCFileRemoveSection("/tmp/missing.conf", "a"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileRemoveSection("/tmp", "a"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  QLIBCSzHashFree(h);
}

TEST(SetSectionValue, ChangesOnlyTheKeysLine) {
  // Success is 0 here, where the whole-section writers return 1. An existing key changes on its
  // own line, "z=1" to "z=9", and a new key is written quoted after the last pair, ahead of the
  // comments that follow. A line feed in the value is refused because the rest of the value would
  // become lines of its own, here a head [evil] with a pair under it.
  std::vector<Edit> edits = {
      // The other pairs keep their bytes: quotes, spacing, order, comments.
      {"set another key", "[s]\nk = \"quoted\" \n\n#c\nz=1\n[t]\nk=2\n",
       [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "z", "9"); }, 0,
       "[s]\nk = \"quoted\" \n\n#c\nz=9\n[t]\nk=2\n"},
      {"new key after the last pair", "[s]\na=\" x \"\n# c\n\n[t]\n",
       [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "b", "1"); }, 0,
       "[s]\na=\" x \"\nb=\"1\"\n# c\n\n[t]\n"},
      {"line feed in value", "[s]\nk=1\n",
       [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "1\n[evil]\nroot=yes"); }, -1,
       "[s]\nk=1\n", ERR_BAD_PARAMETER},
      // The empty name is the section headed "[]", as for the reader.
      {"the [] section", "k=1\n[]\nk=2\n", [](const char *p) { return QLIBCFileSetSectionValue(p, "", "k", "3"); },
       0, "k=1\n[]\nk=3\n"},
      {"missing section", "[s]\nk=1\n", [](const char *p) { return QLIBCFileSetSectionValue(p, "t", "k", "2"); },
       -1, "[s]\nk=1\n", ERR_SECTION_NOT_FOUND},
      // The section is there, no key of it is.
      {"section without pairs", "[s]\n#c\n", [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "2"); },
       -1, "[s]\n#c\n", ERR_KEY_NOT_FOUND},
  };
  run_edits(edits);
  quon_test::clear_log();
  // The null value is refused with a log entry that names both the function and the condition.
  EXPECT_EQ(QLIBCFileSetSectionValue("/tmp/x", "s", "k", nullptr), -1);
  EXPECT_TRUE(log_contains("file_set_section_value:"));
  EXPECT_TRUE(log_contains("Invaild Argument (NULL != szValue)=[0]"));
}

// A write refused for a full quota is ERR_QUOTA_EXCEEDED from every section
// rewrite (ERR_WRITE_FAILED for other write failures, and from the
// key/value rewrites); the file stays as it was and nothing is left beside
// it, with either kind of temporary file.
TEST(SectionRewrites, FullQuotaIsToldApart) {
  const std::string before = "top=1\n[s]\nk=1\n[t]\nx=2\n";
  SzHash *h = hash_of({{"k", "9"}});
  // Pairs the errno that writes are made to fail with and the library code that must come out of
  // it.
  struct Case {
    const char *name;
    int error;
    std::function<int(const char *)> run;
    int code;
  } cases[] = {
      {"set section value", EDQUOT, [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "2"); },
       ERR_QUOTA_EXCEEDED},
      {"set section value, disk full", ENOSPC,
       [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "2"); }, ERR_WRITE_FAILED},
      {"set section", EDQUOT, [&](const char *p) { return QLIBCFileSetSection(p, "s", nullptr, h, nullptr); },
       ERR_QUOTA_EXCEEDED},
      {"remove section", EDQUOT, [](const char *p) { return QLIBCFileRemoveSection(p, "t"); }, ERR_QUOTA_EXCEEDED},
      {"set key value", EDQUOT, [](const char *p) { return QLIBCFileSetKeyValue(p, "top", "2", nullptr); },
       ERR_WRITE_FAILED},
  };
  // Each case runs once for each kind of temporary file, since the two leave different things to
  // clean up after a failed write.
  for (auto t : {quon_test::Temporary::Unnamed, quon_test::Temporary::Named}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh directory for each run, so a file left behind by one case cannot be blamed on
      // another.
      TempDir dir;
      const std::string path = dir.file("f.conf");
      write_file(path, before);
      // The file is prepared before this point because its own write must still succeed. Inside, a
      // failed ASSERT_TRUE returns from the lambda alone, not from the test.
      quon_test::in_child(t, [&] {
        ASSERT_TRUE(quon_test::fail_writes_with(c.error));
        clear_err();
        EXPECT_EQ(c.run(path.c_str()), -1);
        EXPECT_EQ(QLIBCErrGet(), c.code);
        EXPECT_EQ(read_file(path), before);
        // The exact listing shows that no temporary file remains next to the original.
        EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"f.conf"});
      });
    }
  }
  QLIBCSzHashFree(h);
}

TEST(Hash2File, WritesTheHeadThenEveryPairInSlotOrder) {
  SzHash *h = hash_of({{"a", "1"}, {"b", "2"}});
  QLIBCSzHashRemoveKey(h, "b");  // a deleted slot is no pair
  char *buf = nullptr;
  size_t len = 0;
  // The stream collects the output in memory. buf and len are reliable after a flush or close, so
  // they are read after fclose, and the buffer must then be released with free.
  FILE *mem = open_memstream(&buf, &len);
  EXPECT_EQ(QLIBCFileHash2File(mem, "s", h, nullptr), 0);
  // This refused call must write nothing: the text compared at the end has no trace of it.
  EXPECT_EQ(QLIBCFileHash2File(mem, nullptr, nullptr, "%s: \"%s\"=\n"), -1) << "no '=' between the two %s";
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  // Without a section name no head is written, and in the next call, without a table, nothing but
  // the head.
  EXPECT_EQ(QLIBCFileHash2File(mem, nullptr, h, "%s=\"%s\"\n"), 0);
  EXPECT_EQ(QLIBCFileHash2File(mem, "only", nullptr, nullptr), 0);
  fclose(mem);
  EXPECT_EQ(std::string(buf, len), "[s]\na=1\na=\"1\"\n[only]\n");
  free(buf);
  QLIBCSzHashFree(h);
}

// Where the two agree on the syntax (pairs with '=', no continuation lines,
// no comments holding '=' inside a section), the sections read here equal
// what Python's configparser reads.
TEST(SectionReader, AgreesWithPythonConfigparser) {
  TempDir dir;
  const std::string sample = dir.file("sample.ini");
  write_file(sample,
             "[General]\nName = Demo\nPath=/usr/bin/demo\nEmpty=\n[Desktop Entry]\nExec=demo %U\n"
             "Name[de]=Vorführung\nDup=1\nDup=2\n\n; a comment\n# another\n[x]]\nk=v=w\n");
  std::vector<std::string> files = {sample};
  // These files depend on the machine, so those that cannot be read are left out. The sample
  // written above is there in any case and keeps the test from comparing nothing.
  for (const char *real : {"/usr/share/applications/vim.desktop", "/usr/share/applications/python3.11.desktop",
                           "/lib/systemd/system/apt-daily.service", "/lib/systemd/system/systemd-journald.service",
                           "/lib/systemd/system/ssh.service", "/lib/systemd/system/cron.service"})
    if (access(real, R_OK) == 0) files.push_back(real);
  const std::string script = dir.file("oracle.py");
  // The script prints "S name" for a section and "P" with section, key and value parted by \x01
  // for a pair, or DISAGREE when the file uses syntax the two readers treat differently. The
  // parser options bring Python closer to the library: '=' is the one delimiter, key case is kept,
  // "%U" is not expanded, repeated keys are allowed, and no section is treated as a source of
  // defaults.
  write_file(script, R"PY(
import configparser, re, sys
text = open(sys.argv[1], encoding='utf-8', errors='surrogateescape').read()
section = None
for line in text.splitlines():
    if line.startswith('['):
        section = line
    elif section and line.strip() and (line[0] in ' \t' or (line[0] in '#;' and '=' in line)
                                       or ':' in line.split('=', 1)[0] or '"' in line):
        print('DISAGREE', line)
        sys.exit(0)
cp = configparser.ConfigParser(interpolation=None, strict=False, delimiters=('=',),
                               default_section='\x00none')
cp.optionxform = str
cp.read_string(text[text.index('['):] if '[' in text else '')
for s in cp.sections():
    print('S', s)
    for k, v in cp.items(s, raw=True):
        print('P', s, '\x01', k, '\x01', v, sep='')
)PY");
  int compared = 0;
  for (const auto &f : files) {
    FILE *p = popen(("python3 " + script + " '" + f + "'").c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> sections;
    // Sets compare content and not order, and a repeated section name counts once on either side.
    std::set<std::tuple<std::string, std::string, std::string>> pairs;
    bool disagree = false;
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, p)) > 0) {
      // getline keeps the line feed, so the last byte is dropped.
      std::string l(line, static_cast<size_t>(n - 1));
      if (l.rfind("DISAGREE", 0) == 0) disagree = true;
      if (l.rfind("S ", 0) == 0) sections.insert(l.substr(2));
      if (l.rfind("P", 0) == 0) {
        // For "PGeneral\x01Name\x01Demo" the separators are at 8 and 13, which gives "General"
        // from 1, "Name" from 9 and "Demo" from 14.
        size_t a = l.find('\x01'), b = l.find('\x01', a + 1);
        pairs.insert({l.substr(1, a - 1), l.substr(a + 1, b - a - 1), l.substr(b + 1)});
      }
    }
    free(line);
    // A nonzero status covers both a missing interpreter and a script that raised an error.
    // Without this check its empty output would look like a file without sections.
    ASSERT_EQ(pclose(p), 0) << f;
    if (disagree) continue;
    ++compared;
    std::set<std::string> ours;
    std::set<std::tuple<std::string, std::string, std::string>> ourPairs;
    for (const auto &s : sections_of(f)) {
      ours.insert(s);
      for (const auto &kv : read_section(f, s.c_str()).pairs) ourPairs.insert({s, kv.first, kv.second});
    }
    EXPECT_EQ(ours, sections) << f;
    EXPECT_EQ(ourPairs, pairs) << f;
  }
  // Fails if every file was skipped as DISAGREE, since the loop would then have proved nothing.
  EXPECT_GE(compared, 1);
}

// Whatever the bytes around it (a 100 KiB line, CRLF line ends, NUL bytes, no
// final line feed), a section rewrite changes only its section: every other
// byte of the file survives.
TEST(SectionRewrites, OtherBytesSurviveAnyInput) {
  const std::string big(100 * 1024, 'b');
  // The length is given because the string would otherwise end at the NUL: k, =, a, NUL, b and the
  // line feed make 6 bytes.
  const std::string nul("k=a\0b\n", 6);
  struct {
    const char *name;
    std::string head, section, tail;
  } cases[] = {
      {"long line", "top=" + big + "\n", "[s]\nbig=" + big + "\nk=1\n", "[t]\nx=" + big},
      {"CRLF", "top=1\r\n", "[s]\r\nk=1\r\n", "[t]\r\nx=1\r\n"},
      {"NUL bytes", nul, "[s]\n" + nul, "[t]\n" + nul + "x=1"},
  };
  TempDir dir;
  const std::string path = dir.file("s.conf");
  // The steps build on one file: remove [s], append [n], rename it to [m]. After each one the
  // whole file is compared with the head and tail, so the order of the steps cannot be changed
  // freely.
  for (const auto &c : cases) {
    write_file(path, c.head + c.section + c.tail);
    // In the NUL case "x" follows a line with a NUL in it, so the reader must go on past that
    // line.
    EXPECT_EQ(read_section(path, "t").pairs.count("x"), 1u) << c.name;
    EXPECT_EQ(QLIBCFileRemoveSection(path.c_str(), "s"), 1) << c.name;
    EXPECT_EQ(read_file(path), c.head + c.tail) << c.name;
    SzHash *h = hash_of({{"n", "1"}});
    EXPECT_EQ(QLIBCFileAddSectionAtomic(path.c_str(), "n", h, nullptr), 1) << c.name;
    // The append adds a line feed just where the file lacks one. The CRLF tail ends in '\n' and
    // needs none; the other two tails end in 'b' and '1' and get one.
    const std::string sep = c.tail.back() == '\n' ? "" : "\n";
    EXPECT_EQ(read_file(path), c.head + c.tail + sep + "[n]\nn=1\n") << c.name;
    EXPECT_EQ(QLIBCFileSetSection(path.c_str(), "n", "m", h, nullptr), 1) << c.name;
    EXPECT_EQ(read_file(path), c.head + c.tail + sep + "[m]\nn=1\n") << c.name;
    QLIBCSzHashFree(h);
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"s.conf"}) << c.name;
  }
}

TEST(SectionRewrites, SymbolicLinkIsReplacedAndItsTargetKept) {
  TempDir dir;
  write_file(dir.file("target.conf"), "[s]\nk=1\n");
  // The target is relative and is resolved from the directory of the link, so both names lie in
  // the temporary directory.
  ASSERT_EQ(symlink("target.conf", dir.file("link.conf").c_str()), 0);
  EXPECT_EQ(QLIBCFileSetSectionValue(dir.file("link.conf").c_str(), "s", "k", "2"), 0);
  EXPECT_TRUE(S_ISREG(stat_of(dir.file("link.conf")).st_mode));
  // The new value is under the link's name and the old one still in the target: the rewritten file
  // took the place of the link, and later edits no longer reach the target.
  EXPECT_EQ(read_file(dir.file("link.conf")), "[s]\nk=2\n");
  EXPECT_EQ(read_file(dir.file("target.conf")), "[s]\nk=1\n");
}

// A caller who may read the file but not write its directory: every rewrite
// fails at the temporary file with ERR_OPEN_FAILED and changes nothing.
TEST(SectionRewrites, ReadOnlyDirectoryChangesNothing) {
  TempDir dir;
  // The child below runs as another user, who must be able to enter the directory and read the
  // file but not write to either. The modes 0755 here and 0644 on the file give just that.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string path = dir.file("s.conf");
  const std::string content = "a=1\n[s]\nk=1\n";
  write_file(path, content);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  struct {
    const char *name;
    std::function<int(const char *)> run;
  } ops[] = {
      {"set key", [](const char *p) { return QLIBCFileSetKeyValue(p, "a", "2", nullptr); }},
      {"set keys", [](const char *p) {
         SzHash *h = hash_of({{"a", "2"}});
         int rc = QLIBCFileSetKeys(p, h, nullptr, nullptr);
         QLIBCSzHashFree(h);
         return rc;
       }},
      {"set section value", [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "2"); }},
      {"remove section", [](const char *p) { return QLIBCFileRemoveSection(p, "s"); }},
      {"append section", [](const char *p) {
         SzHash *h = hash_of({{"n", "1"}});
         int rc = QLIBCFileAddSectionAtomic(p, "n", h, nullptr);
         QLIBCSzHashFree(h);
         return rc;
       }},
      {"add line", [](const char *p) { return QLIBCFileAddLine(p, "a=1", "x", 0); }},
  };
  for (const auto &op : ops) {
    // Dropping root cannot be undone, so each operation gets a child of its own and the parent
    // keeps its rights for the checks and the clean-up.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user is no longer root, setgid would be refused. Exit code
      // 10 marks a child that could not switch user, which is what happens when the tests do not
      // run as root.
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
      // The child inherits the parent's error state, so an old ERR_OPEN_FAILED could pass for the
      // expected one unless it is cleared.
      QLIBCErrSetEx(0, nullptr, 0);
      const int rc = op.run(path.c_str());
      // _exit skips the exit handlers and the buffered output copied from the parent, which would
      // otherwise run or appear twice.
      _exit(rc == -1 && QLIBCErrGet() == ERR_OPEN_FAILED ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The status printed is the raw one from waitpid: on Linux 256 means a wrong result or code,
    // and 2560 a failed change of user.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << op.name << " " << status;
    EXPECT_EQ(read_file(path), content) << op.name;
    EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"s.conf"}) << op.name;
  }
}
