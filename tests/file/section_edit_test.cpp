// The format-keeping section edits: one key's line changes, nothing else.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <random>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "quon_test.hpp"
#include "rewrite_support.hpp"

using quon_test::dir_entries;
using quon_test::Edit;
using quon_test::read_file;
using quon_test::run_edits;
using quon_test::stat_of;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

// Runs the section calls on small files and compares whole contents, so a stray change to spacing,
// quotes or line ends fails as surely as a wrong value. The edits are packed as functions of a
// path, which lets a table hand them to run_edits; that writes the file afresh for each row, then
// checks result, bytes, error code and directory. Two more helpers turn the reading calls into
// plain values for the later tests. The last test combines both sides: it takes the pairs before a
// random edit, works out what they should become and reads the file again.
std::function<int(const char *)> set(const char *section, const char *key, const char *value) {
  // Captures the pointers and not the text, so the arguments must outlive the returned function;
  // the string literals in the table do.
  return [=](const char *path) { return QUONFileSectionSet(path, section, key, value); };
}
std::function<int(const char *)> remove(const char *section, const char *key) {
  return [=](const char *path) { return QUONFileSectionRemoveKey(path, section, key); };
}

using Pairs = std::vector<std::pair<std::string, std::string>>;
// Returns a section's pairs in the order the call lists them. An empty result can mean an empty
// section or a failed call, and only `rc` tells them apart: 0 for the first, -1 for the second.
Pairs pairs_of(const std::string &path, const char *section, int *rc = nullptr) {
  SzList *keys = QLIBCSzListAlloc(256);
  SzList *values = QLIBCSzListAlloc(256);
  const int n = QUONFileSectionPairs(path.c_str(), section, &keys, &values);
  if (rc != nullptr) *rc = n;
  Pairs out;
  EXPECT_EQ(keys->nItem, values->nItem);
  // Item i of one list belongs to item i of the other. Stopping at the shorter one keeps a length
  // mismatch a failed check instead of a read past the end.
  for (int i = 0; i < keys->nItem && i < values->nItem; ++i)
    out.emplace_back(keys->pszItem[i], values->pszItem[i]);
  QLIBCSzListFree(keys);
  QLIBCSzListFree(values);
  return out;
}

// The buffer starts as "stale", so an empty result proves that the call cleared it and didn't
// merely leave it alone.
std::string get(const std::string &path, const char *section, const char *key, int *rc = nullptr) {
  char out[256] = "stale";
  const int n = QUONFileSectionGet(path.c_str(), section, key, out, sizeof out);
  if (rc != nullptr) *rc = n;
  return out;
}

}  // namespace

// For a set, 1 means the key's line was replaced or already right, 2 that a line was added to an
// existing section, and 3 that the section was added too. For a removal the result is the number
// of lines taken out, so x=1 and x=3 in one body give 2. Keys before the first head belong to a
// section that needs no head, so adding the first of them gives 2, not 3.
TEST(SectionEdit, ChangesOnlyTheKeysLine) {
  const std::string smb =
      "# Samba configuration\n"
      "\n"
      "[global]\n"
      "    workgroup = WORKGROUP\n"
      "    server string = \"File server\"\n"
      "\t; log level = 3\n"
      "\n"
      "[homes]\n"
      "  browseable = no\n";
  // A new line copies its neighbour: after `    server string = "File server"` the key security
  // becomes `    security = "user"`, with the same indent, spacing and quotes. A replaced value
  // gains quotes only if reading would otherwise change it: " x " would lose its blanks, and "x"
  // in quotes would lose them, hence `k=""x""`. Rows whose text is the same before and after must
  // also keep their inode, so an edit that changes nothing may not replace the file.
  run_edits({
      // Spacing, indentation, the neighbours' quotes and comments stay.
      {"spacing kept", smb, set("global", "workgroup", "CORP"), 1,
       "# Samba configuration\n\n[global]\n    workgroup = CORP\n"
       "    server string = \"File server\"\n\t; log level = 3\n\n[homes]\n  browseable = no\n"},
      {"quotes kept", smb, set("global", "server string", "Files"), 1,
       "# Samba configuration\n\n[global]\n    workgroup = WORKGROUP\n"
       "    server string = \"Files\"\n\t; log level = 3\n\n[homes]\n  browseable = no\n"},
      // A missing key follows the section's last pair, in its style; the
      // comment and the blank line after it stay where they were.
      {"added after the last pair", smb, set("global", "security", "user"), 2,
       "# Samba configuration\n\n[global]\n    workgroup = WORKGROUP\n"
       "    server string = \"File server\"\n    security = \"user\"\n\t; log level = 3\n\n"
       "[homes]\n  browseable = no\n"},
      {"new section after a blank line", smb, set("printers", "path", "/var/spool"), 3,
       smb + "\n[printers]\n    path = /var/spool\n"},
      {"commented key is no key", smb, set("global", "log level", "1"), 2,
       "# Samba configuration\n\n[global]\n    workgroup = WORKGROUP\n"
       "    server string = \"File server\"\n    log level = \"1\"\n\t; log level = 3\n\n"
       "[homes]\n  browseable = no\n"},
      {"same value: untouched", smb, set("homes", "browseable", "no"), 1, smb},
      // Quotes appear only where the bare value would not read back.
      {"quoted when needed", "[a]\nk=v\n", set("a", "k", " x "), 1, "[a]\nk=\" x \"\n"},
      {"quotes inside kept", "[a]\nk=v\n", set("a", "k", "\"x\""), 1, "[a]\nk=\"\"x\"\"\n"},
      {"bare when it reads back", "[a]\nk=v\n", set("a", "k", "a=b # not a comment \"q"), 1,
       "[a]\nk=a=b # not a comment \"q\n"},
      {"trailing blanks kept", "[a]\nk = v   \n", set("a", "k", "w"), 1, "[a]\nk = w   \n"},
      {"empty value", "[a]\nk=v\n", set("a", "k", ""), 1, "[a]\nk=\n"},
      // CR LF files stay CR LF, the new line too.
      {"crlf replaced", "[a]\r\nx = 1\r\n[b]\r\n", set("a", "x", "2"), 1, "[a]\r\nx = 2\r\n[b]\r\n"},
      {"crlf added", "[a]\r\nx=1\r\n[b]\r\ny=2\r\n", set("a", "z", "3"), 2,
       "[a]\r\nx=1\r\nz=3\r\n[b]\r\ny=2\r\n"},
      {"crlf section", "[a]\r\nx=1\r\n", set("b", "y", "2"), 3, "[a]\r\nx=1\r\n\r\n[b]\r\ny=2\r\n"},
      // Without a pair the key goes right after the head, styled like the
      // file's first pair.
      {"pairless section", "[a]\n# about a\n\n[b]\n  k: = v\n", set("a", "y", "2"), 2,
       "[a]\n  y = 2\n# about a\n\n[b]\n  k: = v\n"},
      {"compact file stays compact", "[a]\nx=1\n[b]\ny=2\n", set("c", "z", "3"), 3,
       "[a]\nx=1\n[b]\ny=2\n[c]\nz=3\n"},
      {"last line without line feed: added", "[a]\nx=1", set("a", "y", "2"), 2, "[a]\nx=1\ny=2\n"},
      {"last line without line feed: replaced", "[a]\nx=1", set("a", "x", "2"), 1, "[a]\nx=2"},
      {"empty file", "", set("a", "x", "1"), 3, "[a]\nx=1\n"},
      // Keys before the first head: the empty name.
      {"before the first head: replaced", "top=1\n[a]\ntop=9\n", set("", "top", "2"), 1,
       "top=2\n[a]\ntop=9\n"},
      {"before the first head: added", "# c\ntop=1\n\n[a]\nx=1\n", set("", "new", "3"), 2,
       "# c\ntop=1\nnew=3\n\n[a]\nx=1\n"},
      {"before the first head: none yet", "[a]\nx=1\n", set("", "k", "v"), 2, "k=v\n[a]\nx=1\n"},
      // The later line decides, as for the readers, and the earlier ones of
      // the key go (another section's stay); only the first section of a
      // name is read, and a '[' line ends a body.
      {"duplicate key: the deciding line", "[a]\nx=1\nx=2\n", set("a", "x", "3"), 1,
       "[a]\nx=3\n"},
      {"duplicate key, already so: earlier lines go", "x=0\n[a]\nx = 1\ny=1\n x=\"3\"\n[b]\nx=1\n",
       set("a", "x", "3"), 1, "x=0\n[a]\ny=1\n x=\"3\"\n[b]\nx=1\n"},
      {"duplicate section: the first", "[a]\nx=1\n[b]\n[a]\nx=9\n", set("a", "x", "2"), 1,
       "[a]\nx=2\n[b]\n[a]\nx=9\n"},
      {"bracket line ends the body", "[a]\nx=1\n[broken\ny=2\n", set("a", "y", "5"), 2,
       "[a]\nx=1\ny=5\n[broken\ny=2\n"},
      {"quoted key line", "[a]\n\"k\" = 1\n", set("a", "k", "2"), 1, "[a]\n\"k\" = 2\n"},
      // Refused before anything is touched.
      {"key with =", "[a]\nx=1\n", set("a", "k=v", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"comment key", "[a]\nx=1\n", set("a", "#k", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"semicolon key", "[a]\nx=1\n", set("a", ";k", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"head key", "[a]\nx=1\n", set("a", "[k]", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"empty key", "[a]\nx=1\n", set("a", "", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"blank-ended key", "[a]\nx=1\n", set("a", "x ", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"quoted key", "[a]\nx=1\n", set("a", "\"x\"", "1"), -1, "[a]\nx=1\n", ERR_BAD_PARAMETER},
      {"line feed in value", "[a]\nx=1\n", set("a", "x", "1\n[evil]\nroot=yes"), -1, "[a]\nx=1\n",
       ERR_BAD_PARAMETER},
      {"carriage return in value", "[a]\nx=1\n", set("a", "x", "1\r"), -1, "[a]\nx=1\n",
       ERR_BAD_PARAMETER},
      {"line feed in section", "[a]\nx=1\n", set("a]\n[b", "x", "1"), -1, "[a]\nx=1\n",
       ERR_BAD_PARAMETER},
      // Removal: every line of the key in that body, nothing else.
      {"remove", "[a]\n  x = 1\n# x=c\ny=2\nx=3\n\n[b]\nx=4\n", remove("a", "x"), 2,
       "[a]\n# x=c\ny=2\n\n[b]\nx=4\n"},
      {"remove crlf last line", "k=1\r\nj=2\r\n[a]\r\n", remove("", "j"), 1, "k=1\r\n[a]\r\n"},
      {"remove the only line", "k=1\n", remove("", "k"), 1, ""},
      {"remove missing key", "[a]\nx=1\n", remove("a", "y"), 0, "[a]\nx=1\n", ERR_KEY_NOT_FOUND},
      {"remove from missing section", "[a]\nx=1\n", remove("b", "x"), 0, "[a]\nx=1\n",
       ERR_SECTION_NOT_FOUND},
      {"remove a commented key", "[a]\n#x=1\n", remove("a", "#x"), 0, "[a]\n#x=1\n",
       ERR_KEY_NOT_FOUND},
  });
}

TEST(SectionEdit, ReadsInFileOrder) {
  TempDir dir;
  const std::string path = dir.file("f.conf");
  write_file(path,
             "top = 1\n[z]\nb=2\n  a = \" 1 \"\n# c=3\nb=4\nc\n\n[y]\n[a]\nlast=1\n[z]\nq=9\n");
  // b is listed where it first appears but with its last value, so b=2, a, b=4 reads as b=4, then
  // a. The bare `c` is no pair, and q=9 is left out because it stands in the second [z].
  EXPECT_EQ(pairs_of(path, "z"), (Pairs{{"b", "4"}, {"a", " 1 "}}));
  EXPECT_EQ(pairs_of(path, ""), (Pairs{{"top", "1"}}));
  int rc = 0;
  EXPECT_EQ(pairs_of(path, "y", &rc), Pairs{});
  EXPECT_EQ(rc, 0);
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(pairs_of(path, "nope", &rc), Pairs{});
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SECTION_NOT_FOUND);

  // One value: the output is the value, or empty when there is none.
  EXPECT_EQ(get(path, "z", "b", &rc), "4");
  // The result counts the terminating zero: "4" gives 2. That leaves 0 free to mean not found,
  // even for an empty value.
  EXPECT_EQ(rc, 2);
  EXPECT_EQ(get(path, "z", "a", &rc), " 1 ");
  // q exists only under the second [z], so this also checks that the single look-up stops at the
  // first section of that name.
  EXPECT_EQ(get(path, "z", "q", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND);
  EXPECT_EQ(get(path, "x", "b", &rc), "");
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_SECTION_NOT_FOUND);
  char small[2] = "x";
  // The value "1" needs two bytes and is offered one. The call must fail and still leave an empty
  // string, not the old "x".
  EXPECT_EQ(QUONFileSectionGet(path.c_str(), "a", "last", small, 1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BUFFER_TOO_SMALL);
  EXPECT_STREQ(small, "");
  // A null buffer with size 0 asks for the size needed, here 2. Null with any other size is an
  // error, as the next call shows.
  EXPECT_EQ(QUONFileSectionGet(path.c_str(), "a", "last", nullptr, 0), 2);
  EXPECT_EQ(QUONFileSectionGet(path.c_str(), "a", "last", nullptr, 4), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(get(dir.file("missing"), "a", "last", &rc), "");
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

TEST(SectionEdit, CreatesAMissingFileAndKeepsOwnerAndMode) {
  TempDir dir;
  const std::string path = dir.file("new.conf");
  // A missing file counts as an empty one for a set, so the result is 3 as for a new section. A
  // removal creates nothing and fails, as checked further down.
  EXPECT_EQ(QUONFileSectionSet(path.c_str(), "s", "k", "v"), 3);
  EXPECT_EQ(read_file(path), "[s]\nk=v\n");
  // The set-group-ID bit is there to show that more than the plain permission bits survive a
  // rewrite. The chown after it doesn't clear the bit, because Linux keeps it on a file without
  // group execute; with a mode such as 02750 the chown would have to come first.
  ASSERT_EQ(::chmod(path.c_str(), 02640), 0);
  ASSERT_EQ(::chown(path.c_str(), 123, 456), 0);
  EXPECT_EQ(QUONFileSectionSet(path.c_str(), "s", "k", "w"), 1);
  const struct stat st = stat_of(path);
  EXPECT_EQ(st.st_mode & 07777, 02640u);
  EXPECT_EQ(st.st_uid, 123u);
  EXPECT_EQ(st.st_gid, 456u);
  EXPECT_EQ(dir_entries(dir.path()), std::vector<std::string>{"new.conf"});
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QUONFileSectionRemoveKey(dir.file("missing").c_str(), "s", "k"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  // A directory given as the file fails at opening, with the same code as a missing file.
  EXPECT_EQ(QUONFileSectionSet(dir.path().c_str(), "s", "k", "v"), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

// Generated keys and values: a set either is refused (file byte for byte as
// it was) or reads back exactly, through these calls and the original
// section reader, while every other pair reads as before.
TEST(SectionEdit, WhatIsSetReadsBackOrIsRefused) {
  TempDir dir;
  const std::string path = dir.file("p.conf");
  // Gives the edits all surroundings at once: a pair before any head, an indented section with a
  // quoted value, a comment and a blank line, and a section with CR LF line ends. Each key occurs
  // once in its section, which the expected list further down relies on.
  const std::string start = "top = \" t \"\n[s]\n  a = 1\n\tb=\"q\"\n# c\n\n[t]\r\nz=9\r\n";
  // An array of characters and not a string literal, so `sizeof` counts no terminating zero and a
  // generated string never holds one. The c_str() calls below therefore pass the whole text.
  const char alphabet[] = {'a', 'b', 'k', ' ', '\t', '=', '#', ';', '[', ']', '"', '\r', '\n', '\\'};
  std::mt19937 rng(7);
  auto gen = [&](size_t maxLen) {
    std::string s;
    const size_t n = rng() % (maxLen + 1);
    for (size_t i = 0; i < n; ++i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  const char *sections[] = {"", "s", "t", "new"};
  for (int i = 0; i < 3000; ++i) {
    write_file(path, start);
    const char *section = sections[rng() % 4];
    // About a third of the keys are "a", which section s already has. Random keys alone would
    // seldom reach the replacing path.
    const std::string key = rng() % 3 == 0 ? std::string("a") : gen(4);
    const std::string value = gen(8);
    // Taken before the edit, as the base for the expected pairs. For "new" the section doesn't
    // exist yet, and the list is empty.
    const Pairs before = pairs_of(path, section);
    QLIBCErrSetEx(0, nullptr, 0);
    const int rc = QUONFileSectionSet(path.c_str(), section, key.c_str(), value.c_str());
    const std::string what = "[" + std::string(section) + "] key '" + key + "' value '" + value + "'";
    // A key made only of these letters gives no ground for refusal, nor does a value without line
    // breaks. The two together must be accepted, which catches a rule that refuses too much.
    const bool plainKey = key.find_first_not_of("abk") == std::string::npos && !key.empty();
    const bool breakFree = value.find_first_of("\r\n") == std::string::npos;
    if (rc < 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << what;
      EXPECT_EQ(read_file(path), start) << what;
      EXPECT_FALSE(plainKey && breakFree) << what << ": refused without a reason";
      continue;
    }
    EXPECT_TRUE(breakFree) << what;
    int n = 0;
    EXPECT_EQ(get(path, section, key.c_str(), &n), value) << what;
    if (*section != '\0') {
      char out[64] = "";
      // This reader reports success as 0, where QUONFileSectionGet returns a size. It is asked
      // only about named sections.
      EXPECT_EQ(QLIBCFileGetSectionValue(path.c_str(), section, key.c_str(), out, sizeof out), 0)
          << what;
      EXPECT_EQ(out, value) << what;
    }
    // Works out the pairs after the edit: an existing key keeps its place, a new one goes last.
    // With s holding a=1, b=q, setting a to k gives a=k, b=q, and setting k to v gives a=1, b=q,
    // k=v.
    Pairs want = before;
    bool replaced = false;
    for (auto &p : want)
      if (p.first == key) {
        p.second = value;
        replaced = true;
      }
    if (!replaced) want.emplace_back(key, value);
    EXPECT_EQ(pairs_of(path, section), want) << what;
    for (const char *other : sections)
      if (std::string(other) != section && std::string(other) != "new") {
        // The untouched text goes to a second file, so the expected pairs of the other sections
        // come from the same reader and needn't be spelled out. "new" is skipped because the
        // starting text has no such section.
        write_file(dir.file("ref.conf"), start);
        EXPECT_EQ(pairs_of(path, other), pairs_of(dir.file("ref.conf"), other)) << what;
      }
  }
}
