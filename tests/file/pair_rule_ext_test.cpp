// What the tool asks the library instead of knowing it: why a pair would be
// refused, whether a value needs quotes, and what a key's deciding line holds.
// Each answer is checked against the writer or reader it speaks for.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <random>
#include <string>
#include <vector>

#include "quon_test.hpp"

using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

// Holds the answers a caller can ask for in advance against what the writers and look-ups then do
// on a real file. A fixed table pins the refusal wording, and generated pairs then go through
// refusal, quoting, writing and reading back in both file formats. The last two tests each write
// one small file and compare the key states and the key list with QLIBCFileGetKeyValue on the same
// path. Tests share no files, but the library's error code outlives a call, so it is read right
// after the call it belongs to.
std::string text_or_null(const char *s) { return s != nullptr ? s : "(null)"; }

TEST(PairRefusal, NamesTheReasonInWords) {
  // A null section asks about a key/value file and any other about a section file, which is why
  // "[k" passes with null and is refused with "s". A null `why` expects the pair to be accepted.
  const struct {
    const char *section, *key, *value, *why;
  } cases[] = {
      {nullptr, "k", "v", nullptr},
      {nullptr, "k", "", nullptr},
      {nullptr, "k", " padded ", nullptr},  // written quoted
      {nullptr, "k", "a=b # c", nullptr},
      {nullptr, "", "v", "key is empty"},
      {nullptr, "a=b", "v", "key holds '='"},
      {nullptr, "#k", "v", "key would be read as a comment"},
      {nullptr, ";k", "v", "key would be read as a comment"},
      {nullptr, "[k", "v", nullptr},  // a key/value file has no sections
      {"s", "[k", "v", "key would be read as a section head"},
      {nullptr, " k", "v", "key begins or ends with white space"},
      {nullptr, "k\t", "v", "key begins or ends with white space"},
      {nullptr, "\"k\"", "v", "key is enclosed in double quotes"},
      {nullptr, "k\nx", "v", "key holds a line feed"},
      {nullptr, "k", "v\r", "value holds a carriage return"},
      {nullptr, "k", "v\nw", "value holds a line feed"},
      {"a\nb", "k", "v", "section name holds a line feed"},
      {"", "k", nullptr, nullptr},
      {nullptr, nullptr, "v", "key is missing"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(text_or_null(c.key) + "=" + text_or_null(c.value));
    // Going through text compares the wording and not the pointers, and lets a null answer match a
    // null expectation.
    EXPECT_EQ(text_or_null(QUONFilePairRefusal(c.section, c.key, c.value)), text_or_null(c.why));
  }
}

TEST(PairRefusal, AgreesWithTheWritersOverGeneratedPairs) {
  // The section edit and the key/value rewrite (quoting where the call says
  // so) accept exactly the pairs the call does not refuse, and read them back.
  TempDir dir;
  const std::string kv = dir.file("k.conf"), ini = dir.file("s.ini");
  std::mt19937 rng(7);
  // Mostly characters that mean something to the format, so short strings hit the rules often. 'x'
  // must stay out: the files below start with x=1, and a generated key "x" would replace that line
  // instead of adding one.
  const std::string alphabet = "ab =#;[]\"\t\r\n";
  auto gen = [&](size_t max) {
    // The length runs from 0 to max inclusive, so empty keys and empty values come up too.
    std::string s(rng() % (max + 1), 'a');
    for (char &c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  int accepted = 0;
  for (int i = 0; i < 600; ++i) {
    const std::string key = gen(4), value = gen(4);
    SCOPED_TRACE("[" + key + "]=[" + value + "]");
    const bool refusedKv = QUONFilePairRefusal(nullptr, key.c_str(), value.c_str()) != nullptr;
    write_file(kv, "x=1\n");
    // An empty value shows why the format matters: a bare `k=` makes the look-up return 0, while
    // `k=""` counts as a value, so only the quoted form can pass the read-back below.
    const char *format = QUONFileValueNeedsQuotes(value.c_str()) ? "%s=\"%s\"\n" : nullptr;
    const int rc = QLIBCFileSetKeyValue(kv.c_str(), key.c_str(), value.c_str(), format);
    char out[64] = {};
    const bool readsBack = rc == 1 && QLIBCFileGetKeyValue(kv.c_str(), key.c_str(), out, sizeof out, 0) > 0 &&
                           out == value;
    // Checked in both directions: an accepted pair must be written and come back unchanged, and a
    // refused one must not.
    EXPECT_EQ(!refusedKv, readsBack) << read_file(kv);
    if (refusedKv) { EXPECT_EQ(read_file(kv), "x=1\n"); }

    // Asked again with a section, because the answer can differ: "[a" is a usable key above and a
    // section head here.
    const bool refusedIni = QUONFilePairRefusal("s", key.c_str(), value.c_str()) != nullptr;
    write_file(ini, "[s]\nx=1\n");
    const int set = QUONFileSectionSet(ini.c_str(), "s", key.c_str(), value.c_str());
    EXPECT_EQ(!refusedIni, set > 0);
    if (set > 0) {
      ++accepted;
      char got[64] = {};
      // An empty value has to give a result above zero here as well, unlike a bare `key=` in the
      // key/value look-up.
      EXPECT_GT(QUONFileSectionGet(ini.c_str(), "s", key.c_str(), got, sizeof got), 0);
      EXPECT_EQ(got, value);
    }
  }
  EXPECT_GT(accepted, 20);  // the generator reaches both answers
}

TEST(KeyState, TellsNoValueApartFromNotFound) {
  TempDir dir;
  const std::string path = dir.file("k.conf");
  write_file(path, "a=1\nempty=\nbare\nq=\"\"\n#c=1\ntwice=\ntwice=2\nlast=1\nlast=\n");
  // With flags 0 the first line of a key decides, with LINE_MATCH_ALL the last. So `twice=` then
  // `twice=2` goes from no value to a value, and `last=1` then `last=` the other way.
  const struct {
    const char *key;
    int flags, state;
  } cases[] = {
      {"a", 0, QUON_KEY_VALUE},          {"empty", 0, QUON_KEY_NO_VALUE},
      {"bare", 0, QUON_KEY_NO_EQUALS},   {"q", 0, QUON_KEY_VALUE},
      {"#c", 0, 0},                      {"c", 0, 0},
      {"twice", 0, QUON_KEY_NO_VALUE},   {"twice", LINE_MATCH_ALL, QUON_KEY_VALUE},
      {"last", 0, QUON_KEY_VALUE},       {"last", LINE_MATCH_ALL, QUON_KEY_NO_VALUE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.key) + " flags " + std::to_string(c.flags));
    // Cleared each round, so that ERR_KEY_NOT_FOUND can't be left over from the case before.
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONFileKeyState(path.c_str(), c.key, c.flags), c.state);
    if (c.state == 0) { EXPECT_EQ(QLIBCErrGet(), ERR_KEY_NOT_FOUND); }
    // A value exactly where the look-up returns one.
    EXPECT_EQ(c.state == QUON_KEY_VALUE, QLIBCFileGetKeyValue(path.c_str(), c.key, nullptr, 0, c.flags) > 0);
  }
  // A file that can't be opened gives -1, which keeps it apart from 0 for a key that isn't there.
  EXPECT_EQ(QUONFileKeyState(dir.file("none").c_str(), "a", 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QUONFileKeyState(path.c_str(), "a", -1), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(Keys, ListsWhatTheLookUpReturnsInFirstOrder) {
  TempDir dir;
  const std::string path = dir.file("k.conf");
  write_file(path, "# head\nb=1\n==a=2\n;x=1\nnone=\nnone=3\nb=4\n  c = \"\" \n[sect]\nd=5");
  SzList *list = QLIBCSzListAlloc(512);
  // Four keys: b once despite two lines, a after its leading '=' signs are skipped, c because
  // quoted emptiness is a value, and d although its line has no line feed. `none=` decides for
  // that key, so the later `none=3` doesn't bring it in.
  ASSERT_EQ(QUONFileKeys(path.c_str(), &list), 4);
  // Copies the strings out before the list that owns them is freed.
  std::vector<std::string> keys(list->pszItem, list->pszItem + list->nItem);
  QLIBCSzListFree(list);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c", "d"}));
  for (const auto &k : keys) EXPECT_GT(QLIBCFileGetKeyValue(path.c_str(), k.c_str(), nullptr, 0, 0), 0) << k;
  EXPECT_EQ(QLIBCFileGetKeyValue(path.c_str(), "none", nullptr, 0, 0), 0);

  list = QLIBCSzListAlloc(512);
  EXPECT_EQ(QUONFileKeys(dir.file("none").c_str(), &list), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  QLIBCSzListFree(list);
}

}  // namespace
