// The batch edits: many pairs in one rewrite, all or none, each changed line
// keeping its layout; merge of a fragment; removal of a section's own lines;
// the path an edit reaches through symbolic links.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <array>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "quon_test.hpp"

using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Holds the pairs as the two parallel lists the edit calls take: the i-th key goes with the i-th
// value, so both are pushed in the same loop. The pushes get the address of the field, and the
// destructor frees whatever the fields point to at the end. Use it as a local and don't copy it,
// or both lists would be freed twice.
struct Lists {
  SzList *keys = QLIBCSzListAlloc(512), *values = QLIBCSzListAlloc(512);
  explicit Lists(const Pairs &pairs) {
    for (const auto &[k, v] : pairs) {
      EXPECT_GE(QLIBCSzListPush(&keys, k.c_str()), 0);
      EXPECT_GE(QLIBCSzListPush(&values, v.c_str()), 0);
    }
  }
  ~Lists() {
    QLIBCSzListFree(keys);
    QLIBCSzListFree(values);
  }
};

// A rewrite that replaces the file shows as a new inode, so an equal number before and after means
// the file was left in place. A failed stat gives 0, and two failures would compare equal, so take
// the first number after the file is written.
ino_t inode_of(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The UTF-8 byte order mark. Its three bytes are what substr(3) cuts off below.
const std::string kBom = "\xEF\xBB\xBF";

TEST(SetPairs, KeepsEachLinesLayoutAndDropsLaterLines) {
  TempDir dir;
  const std::string f = dir.file("k.conf");
  // The result counts changed pairs, not lines. In the third case k=2 becomes k=9 and the later
  // k=3 is dropped, while x already holds 1, which makes 1. A value with outer spaces is written
  // in quotes, so that reading it back gives the spaces too.
  const struct {
    const char *before;
    Pairs pairs;
    unsigned flags;
    const char *after;
    int result;
  } cases[] = {
      {"port = 80\n", {{"port", "8080"}}, 0, "port = 8080\n", 1},
      {"  port=\"80\"  \r\nx=1\r\n", {{"port", "8080"}}, 0, "  port=\"8080\"  \r\nx=1\r\n", 1},
      {"k=2\nx=1\nk=3\n", {{"k", "9"}, {"x", "1"}}, 0, "k=9\nx=1\n", 1},
      {"a=1", {{"b", "2"}}, 0, "a=1\nb=2\n", 1},
      {"bare\n", {{"bare", "v"}}, 0, "bare=v\n", 1},
      {"k=\n", {{"k", " padded "}}, 0, "k=\" padded \"\n", 1},
      {"k=v\n", {{"k", "v"}}, 0, "k=v\n", 0},
      {"k=v\n", {{"n", "w"}}, QUON_EDIT_QUOTED, "k=v\nn=\"w\"\n", 1},
      {"#k=1\n==k=2\n", {{"k", "3"}}, 0, "#k=1\n==k=3\n", 1},
      {"\xEF\xBB\xBFk=1\n", {{"k", "2"}}, QUON_EDIT_KEEP_BOM, "\xEF\xBB\xBFk=2\n", 1},
      // Without the flag the mark belongs to the first key, as for the readers.
      {"\xEF\xBB\xBFk=1\n", {{"k", "2"}}, 0, "\xEF\xBB\xBFk=1\nk=2\n", 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    write_file(f, c.before);
    Lists l(c.pairs);
    EXPECT_EQ(QUONFileSetPairs(f.c_str(), l.keys, l.values, c.flags), c.result);
    EXPECT_EQ(read_file(f), c.after);
    // First-match and last-match look-ups agree with what was written.
    const std::string view = dir.file("view.conf");
    const std::string text = read_file(f);
    // The readers take a leading mark as part of the first key, so a look-up of k in a marked file
    // would miss it. For the KEEP_BOM case the look-ups therefore run on a copy without the mark;
    // rfind at position 0 is a starts-with test. Without the flag the text is copied as it is.
    write_file(view, (c.flags & QUON_EDIT_KEEP_BOM) != 0 && text.rfind(kBom, 0) == 0 ? text.substr(3) : text);
    // Reading with both flags catches a stale duplicate: if k=9 were followed by a leftover k=3,
    // one of the two look-ups would return 3.
    for (const auto &[k, v] : c.pairs)
      for (int flags : {0, LINE_MATCH_ALL}) {
        char out[64] = {};
        ASSERT_GT(QLIBCFileGetKeyValue(view.c_str(), k.c_str(), out, sizeof out, flags), 0) << k;
        EXPECT_EQ(out, v);
      }
  }
}

TEST(SetPairs, RefusesAllOrNothing) {
  TempDir dir;
  const std::string f = dir.file("k.conf");
  const std::string before = "a=1\nb=2\n";
  // The first three cases start with a valid a=9 and fail on the second pair, so a partial write
  // would show as a changed first line. The last one has a good pair but a flag value the call
  // refuses.
  const struct {
    Pairs pairs;
    unsigned flags;
    int code;
  } cases[] = {
      {{{"a", "9"}, {"bad=key", "1"}}, 0, ERR_BAD_PARAMETER},
      {{{"a", "9"}, {"b", "line\nbreak"}}, 0, ERR_BAD_PARAMETER},
      {{{"a", "9"}, {"missing", "1"}}, QUON_EDIT_EXISTING, ERR_KEY_NOT_FOUND},
      {{{"a", "9"}}, 0x100, ERR_BAD_PARAMETER},
  };
  for (const auto &c : cases) {
    write_file(f, before);
    const ino_t ino = inode_of(f);
    Lists l(c.pairs);
    // Clears the error first, so that a code left by an earlier case cannot satisfy the check
    // below.
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONFileSetPairs(f.c_str(), l.keys, l.values, c.flags), -1);
    EXPECT_EQ(QLIBCErrGet(), c.code);
    EXPECT_EQ(read_file(f), before);
    EXPECT_EQ(inode_of(f), ino);  // not rewritten either
  }
  // With QUON_EDIT_EXISTING a missing file is an error and is not created. Without the flag the
  // same pair creates the file and counts as one change.
  Lists l(Pairs{{"k", "v"}});
  EXPECT_EQ(QUONFileSetPairs(dir.file("none").c_str(), l.keys, l.values, QUON_EDIT_EXISTING), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_FALSE(quon_test::file_exists(dir.file("none")));
  EXPECT_EQ(QUONFileSetPairs(dir.file("new").c_str(), l.keys, l.values, 0), 1);
  EXPECT_EQ(read_file(dir.file("new")), "k=v\n");
}

TEST(SectionSetPairs, SetsManyKeysOfASectionInOneRewrite) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  // In the first case w is new: it goes right after the last pair of [a], before the note, and
  // copies the spacing of "x = 1". Both pairs count, hence 2. An empty section name means the
  // lines before the first head. The two cases that add [c] differ in whether a blank line already
  // separates [a] and [b], and the new head follows that habit.
  const struct {
    const char *before, *section;
    Pairs pairs;
    unsigned flags;
    const char *after;
    int result, code;
  } cases[] = {
      {"[a]\nx = 1\n# note\n[b]\ny=2\n", "a", {{"x", "5"}, {"w", "6"}}, 0, "[a]\nx = 5\nw = 6\n# note\n[b]\ny=2\n", 2, 0},
      {"[a]\nx=1\n", "a", {{"x", "1"}}, 0, "[a]\nx=1\n", 0, 0},
      {"[a]\nx=1\n", "zz", {{"k", "1"}}, QUON_EDIT_EXISTING, "[a]\nx=1\n", -1, ERR_SECTION_NOT_FOUND},
      {"[a]\nx=1\n", "a", {{"x", "2"}, {"k", "1"}}, QUON_EDIT_EXISTING, "[a]\nx=1\n", -1, ERR_KEY_NOT_FOUND},
      {"[a]\nx=1\n", "a", {{"x", "2"}, {"[k", "1"}}, 0, "[a]\nx=1\n", -1, ERR_BAD_PARAMETER},
      // A comment before the first head says nothing about the spacing of
      // sections: a new one still gets its blank line.
      {"# top\n[a]\nx=1\n\n[b]\ny=2\n", "c", {{"z", "3"}}, 0, "# top\n[a]\nx=1\n\n[b]\ny=2\n\n[c]\nz=3\n", 1, 0},
      {"# top\n[a]\nx=1\n[b]\ny=2\n", "c", {{"z", "3"}}, 0, "# top\n[a]\nx=1\n[b]\ny=2\n[c]\nz=3\n", 1, 0},
      {"\xEF\xBB\xBFtop=1\n[a]\n", "", {{"top", "2"}}, QUON_EDIT_KEEP_BOM, "\xEF\xBB\xBFtop=2\n[a]\n", 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    write_file(f, c.before);
    Lists l(c.pairs);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONFileSectionSetPairs(f.c_str(), c.section, l.keys, l.values, c.flags), c.result);
    // A code is compared just for refused edits; the 0 in the other rows is a filler and says
    // nothing about the error state after a success.
    if (c.result < 0) { EXPECT_EQ(QLIBCErrGet(), c.code); }
    EXPECT_EQ(read_file(f), c.after);
  }
}

TEST(SectionMerge, SetsEveryPairOfAFragmentInItsSection) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  // The fragment supplies keys and values, not layout. In the first case x, n and z are set, which
  // makes 3, and "z=4" lands as "z = 4" because the line in the file keeps its spacing. Comments
  // and blank lines of the fragment are not carried over, and quotes around a value are taken off.
  // One line that is no pair refuses the whole merge, even after a valid x=2.
  const struct {
    const char *before, *fragment;
    unsigned flags;
    const char *after;
    int result, code;
  } cases[] = {
      {"[a]\nx = 1\n# about b\n[b]\ny = 2\n\n[c]\nz = 3\n", "[a]\nx = 9\nn = new\n[c]\nz=4\n", 0,
       "[a]\nx = 9\nn = new\n# about b\n[b]\ny = 2\n\n[c]\nz = 4\n", 3, 0},
      {"top=1\n[a]\nx=1\n", "top = 2\n; comment\n\n[a]\nx=\"two words\"\n", 0, "top=2\n[a]\nx=two words\n", 2, 0},
      {"[a]\nx=1\n", "[a]\nx=2\nthis line is no pair\n", 0, "[a]\nx=1\n", -1, ERR_BAD_PARAMETER},
      {"[a]\nx=1\n", "[b]\nx=2\n", QUON_EDIT_EXISTING, "[a]\nx=1\n", -1, ERR_SECTION_NOT_FOUND},
      {"[a]\nx=1\n", "", 0, "[a]\nx=1\n", 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fragment);
    write_file(f, c.before);
    QLIBCErrSetEx(0, nullptr, 0);
    // The length is passed separately and leaves out the terminating NUL; for the empty fragment
    // it is 0, which changes nothing and is no error.
    EXPECT_EQ(QUONFileSectionMerge(f.c_str(), c.fragment, std::string(c.fragment).size(), c.flags), c.result);
    if (c.result < 0) { EXPECT_EQ(QLIBCErrGet(), c.code); }
    EXPECT_EQ(read_file(f), c.after);
  }
}

TEST(SectionDelete, RemovesTheSectionsOwnLines) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  // What goes is the head down to the section's last pair. So "# inside b" is removed, while a
  // comment above the head and blank lines or comments after the last pair stay. In the last case
  // the unclosed "[x" still ends the section, and the second [b] is kept: one call deletes one
  // occurrence.
  const struct {
    const char *before, *section, *after;
  } cases[] = {
      {"[a]\nx = 1\n# about b\n[b]\n# inside b\ny = 2\n\n[c]\nz = 3\n", "b", "[a]\nx = 1\n# about b\n\n[c]\nz = 3\n"},
      {"[a]\nx = 1\n\n[b]\ny = 2\n\n# tail\n\n[c]\n", "b", "[a]\nx = 1\n\n\n# tail\n\n[c]\n"},
      {"[a]\nx = 1\n\n[b]\ny = 2\n\n\n", "b", "[a]\nx = 1\n\n\n\n"},
      {"top = 1\n[b]\ny = 2\n", "", "[b]\ny = 2\n"},
      {"[b]\ny=1\n[x\nz=2\n[b]\nw=3\n", "b", "[x\nz=2\n[b]\nw=3\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    write_file(f, c.before);
    EXPECT_EQ(QUONFileSectionDelete(f.c_str(), c.section, 0), 1);
    EXPECT_EQ(read_file(f), c.after);
  }
  write_file(f, "[a]\nx=1\n");
  const ino_t ino = inode_of(f);
  // The empty name is missing here as well, because the file starts with a head and has no lines
  // before it.
  for (const char *missing : {"b", ""}) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONFileSectionDelete(f.c_str(), missing, 0), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_SECTION_NOT_FOUND);
  }
  EXPECT_EQ(inode_of(f), ino);
  EXPECT_EQ(QUONFileSectionDelete(dir.file("none").c_str(), "a", 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_FALSE(quon_test::file_exists(dir.file("none")));
}

// One edit of QUONFileSectionEdit: a NULL value removes the key.
struct SectionEditCase {
  const char *before;
  // Each entry is section, key, value, in that order.
  std::vector<std::array<const char *, 3>> edits;
  unsigned flags;
  int result;  // -1: refused, the file as it was
  int code;
  // NULL skips the comparison of the content; the row then checks just the result.
  const char *after;
};

// Splits the edits into the three parallel arrays the call takes. The arrays borrow the pointers
// held in c, so c must outlive the call. A NULL value is passed on as it is, since it is what
// marks a removal.
int section_edit(const std::string &f, const SectionEditCase &c) {
  std::vector<const char *> s, k, v;
  for (const auto &e : c.edits) {
    s.push_back(e[0]);
    k.push_back(e[1]);
    v.push_back(e[2]);
  }
  return QUONFileSectionEdit(f.c_str(), s.data(), k.data(), v.data(), static_cast<int>(c.edits.size()), c.flags);
}

TEST(SectionEdit, SetsAndRemovesAcrossSectionsInOneRewrite) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  // Shared starting text. Its rows show how the count works: removing y and adding w count as 2,
  // while removing the absent key "gone" adds nothing and is no error without QUON_EDIT_EXISTING.
  // Setting n and then removing it counts as 2, one for each edit.
  const char *two = "top = 0\n[a]\n  x = 1\n# about y\ny=2\n\n[b]\nz = 3\n";
  const SectionEditCase cases[] = {
      {two, {{"a", "x", "10"}, {"b", "z", "30"}, {"", "top", "5"}}, 0, 3, 0,
       "top = 5\n[a]\n  x = 10\n# about y\ny=2\n\n[b]\nz = 30\n"},
      {two, {{"a", "y", nullptr}, {"b", "w", "4"}, {"a", "gone", nullptr}}, 0, 2, 0,
       "top = 0\n[a]\n  x = 1\n# about y\n\n[b]\nz = 3\nw = 4\n"},
      // Later edits see the earlier ones: set, then remove, of one key.
      {two, {{"c", "n", "1"}, {"c", "n", nullptr}}, 0, 2, 0, nullptr},
      {two, {{"a", "x", "1"}, {"b", "z", "3"}}, 0, 0, 0, two},
      // All or nothing: the refusal of the last edit keeps the first.
      {two, {{"a", "x", "10"}, {"b", "none", nullptr}}, QUON_EDIT_EXISTING, -1, ERR_KEY_NOT_FOUND, two},
      {two, {{"a", "x", "10"}, {"c", "k", "1"}}, QUON_EDIT_EXISTING, -1, ERR_SECTION_NOT_FOUND, two},
      {two, {{"a", "x", "10"}, {"a", "k", "a\nb"}}, 0, -1, ERR_BAD_PARAMETER, two},
      {two, {{"a", "x", "10"}, {"a\n", "k", "1"}}, 0, -1, ERR_BAD_PARAMETER, two},
      {two, {{"a", "x", "10"}, {"a", "[k", "1"}}, 0, -1, ERR_BAD_PARAMETER, two},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.edits.size());
    write_file(f, c.before);
    const ino_t ino = inode_of(f);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(section_edit(f, c), c.result);
    if (c.result < 0) {
      EXPECT_EQ(QLIBCErrGet(), c.code);
    }
    if (c.after != nullptr) {
      EXPECT_EQ(read_file(f), c.after);
    }
    // Nothing changed: the file was not rewritten.
    if (c.result <= 0) {
      EXPECT_EQ(inode_of(f), ino);
    }
  }
  // A missing file is created by its sets; removals alone create nothing.
  const SectionEditCase create{"", {{"g", "k", "v"}}, 0, 1, 0, nullptr};
  EXPECT_EQ(section_edit(dir.file("new.ini"), create), 1);
  char value[8];
  // The value "v" has one character and the call returns 2, so the terminating NUL is counted.
  EXPECT_EQ(QUONFileSectionGet(dir.file("new.ini").c_str(), "g", "k", value, sizeof value), 2);
  EXPECT_STREQ(value, "v");
  const SectionEditCase removeOnly{"", {{"g", "k", nullptr}}, 0, 0, 0, nullptr};
  EXPECT_EQ(section_edit(dir.file("none.ini"), removeOnly), 0);
  EXPECT_FALSE(quon_test::file_exists(dir.file("none.ini")));
}

TEST(RemoveKeys, DropsEveryLineOfEachKey) {
  TempDir dir;
  const std::string f = dir.file("k.conf");
  // Here the result counts removed lines, not keys: the single key a removes two lines and gives
  // 2. A bare "c" without a value is a line of key c, and "#a=4" is not a line of key a.
  const struct {
    const char *before;
    std::vector<std::string> keys;
    unsigned flags;
    const char *after;
    int result;
  } cases[] = {
      {"a=1\nb=2\na=3\n#a=4\n", {"a"}, 0, "b=2\n#a=4\n", 2},
      {"a=1\nb=2\nc\n", {"b", "c"}, 0, "a=1\n", 2},
      {"\xEF\xBB\xBF" "a=1\nb=2\n", {"a"}, QUON_EDIT_KEEP_BOM, "\xEF\xBB\xBF" "b=2\n", 1},
      {"a=1\n", {"zz"}, 0, "a=1\n", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.before);
    write_file(f, c.before);
    const ino_t ino = inode_of(f);
    SzList *keys = QLIBCSzListAlloc(256);
    for (const auto &k : c.keys) ASSERT_GE(QLIBCSzListPush(&keys, k.c_str()), 0);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONFileRemoveKeys(f.c_str(), keys, c.flags), c.result);
    QLIBCSzListFree(keys);
    EXPECT_EQ(read_file(f), c.after);
    // Removing nothing returns 0 rather than -1, yet still sets ERR_KEY_NOT_FOUND, so a caller can
    // tell it from a failure by the result.
    if (c.result == 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
      EXPECT_EQ(inode_of(f), ino);
    }
  }
  SzList *keys = QLIBCSzListAlloc(256);
  ASSERT_GE(QLIBCSzListPush(&keys, "a"), 0);
  EXPECT_EQ(QUONFileRemoveKeys(dir.file("none").c_str(), keys, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_FALSE(quon_test::file_exists(dir.file("none")));
  EXPECT_EQ(QUONFileRemoveKeys(f.c_str(), keys, QUON_EDIT_EXISTING), -1);  // no such flag here
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  QLIBCSzListFree(keys);
}

// Measures first, then fetches. The size includes the terminating NUL, so a path of 4 characters
// needs 5 bytes and the string is cut back to 4. On failure it returns a text that equals none of
// the expected paths.
std::string resolved(const std::string &path) {
  const int need = QUONFileResolveLink(path.c_str(), nullptr, 0);
  if (need <= 0) return "(failed)";
  std::string out(static_cast<size_t>(need), '\0');
  EXPECT_EQ(QUONFileResolveLink(path.c_str(), out.data(), need), need);
  out.resize(static_cast<size_t>(need - 1));
  return out;
}

TEST(ResolveLink, FollowsChainsUnderTheProtectedLinksRule) {
  TempDir dir;
  const std::string d = dir.file("");
  ASSERT_EQ(::mkdir((d + "sub").c_str(), 0755), 0);
  write_file(d + "sub/real.conf", "k=v\n");
  // A relative target counts from the directory of the link, not from the working directory.
  // Resolving "abs" therefore passes through two links and must still end in sub/real.conf.
  ASSERT_EQ(::symlink("real.conf", (d + "sub/rel").c_str()), 0);
  ASSERT_EQ(::symlink((d + "sub/rel").c_str(), (d + "abs").c_str()), 0);
  // The target doesn't exist, yet the path it would have is returned; a link that points to itself
  // fails instead.
  ASSERT_EQ(::symlink("sub/gone.conf", (d + "dangling").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (d + "loop").c_str()), 0);
  EXPECT_EQ(resolved(d + "sub/real.conf"), d + "sub/real.conf");
  EXPECT_EQ(resolved(d + "abs"), d + "sub/real.conf");
  EXPECT_EQ(resolved(d + "dangling"), d + "sub/gone.conf");
  EXPECT_EQ(QUONFileResolveLink((d + "loop").c_str(), nullptr, 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  char small[4];
  EXPECT_EQ(QUONFileResolveLink((d + "abs").c_str(), small, sizeof small), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);

  // In a world-writable sticky directory, a link of another user is refused
  // unless that user owns the directory; the caller's own links are followed.
  const std::string shared = d + "shared";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  // The mode given to mkdir is cut by the umask, so the sticky, world-writable mode is set in a
  // separate step.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // Giving files to other users needs root, so the caller here is uid 0. A link of 65534 in a
  // directory of 0 belongs to neither the caller nor the directory's owner and is refused. With
  // the two swapped the link is the caller's own, and with 65534 for both the owners match, so
  // these are followed.
  const struct {
    uid_t linkOwner, dirOwner;
    bool followed;
  } cases[] = {{65534, 0, false}, {0, 65534, true}, {65534, 65534, true}, {geteuid(), 0, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.linkOwner) + " in a directory of " + std::to_string(c.dirOwner));
    const std::string link = shared + "/trap";
    ::unlink(link.c_str());
    ASSERT_EQ(::chown(shared.c_str(), c.dirOwner, 0), 0);
    ASSERT_EQ(::symlink((d + "sub/real.conf").c_str(), link.c_str()), 0);
    // lchown changes the link itself; chown would follow it and change the owner of real.conf,
    // leaving the link with its creator.
    ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);
    if (c.followed) {
      EXPECT_EQ(resolved(link), d + "sub/real.conf");
    } else {
      EXPECT_EQ(QUONFileResolveLink(link.c_str(), nullptr, 0), -1);
      EXPECT_EQ(QLIBCErrGet(), ERR_PERMISSION_DENIED);
    }
  }
}

}  // namespace
