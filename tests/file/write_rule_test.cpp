// Every writer writes only what its own reader gives back, or refuses with
// ERR_BAD_PARAMETER before it touches the file. Checked over generated keys,
// values, section names and lines, for each writer with its reader.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <functional>
#include <map>
#include <random>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "quon_test.hpp"

using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;

namespace {

using Map = std::map<std::string, std::string>;

// The table goes to the writers under test, and whoever calls this frees it with QLIBCSzHashFree.
// Each insert gets the address of h, so the pointer returned is the one left by the last insert.
// An insert that fails marks the test failed but does not stop the loop.
SzHash *table_of(const Map &m) {
  SzHash *h = QLIBCSzHashAlloc(256);
  for (const auto &[k, v] : m) EXPECT_GE(QLIBCSzHashSetValue(&h, k.c_str(), v.c_str()), 0);
  return h;
}

// Reads the raw slots from 0 to nSlot - 1 and skips those without a key or a value. Going into a
// std::map drops the slot order, so two tables can be compared by content alone.
Map map_of(const SzHash *h) {
  Map m;
  for (int i = 0; i < h->nSlot; ++i)
    if (h->pair[i].pszKey != nullptr && h->pair[i].pszValue != nullptr)
      m[h->pair[i].pszKey] = h->pair[i].pszValue;
  return m;
}

// What the readers give back; nullopt-like "\x01missing" when nothing.
const std::string kMissing = "\x01missing";

std::string key_value(const std::string &path, const std::string &key, int flags = 0) {
  char out[256];
  const int n = QLIBCFileGetKeyValue(path.c_str(), key.c_str(), out, sizeof out, flags);
  return n > 0 ? std::string(out) : kMissing;
}
// The key's value as both the first-match and the last-match look-up give
// it, or a mark of their disagreement.
std::string key_value_both(const std::string &path, const std::string &key) {
  const std::string first = key_value(path, key), last = key_value(path, key, LINE_MATCH_ALL);
  return first == last ? first : "first '" + first + "', last '" + last + "'";
}

// Success is 0 from this reader, whereas key_value looks for a positive number, so the two
// conditions must not be swapped.
std::string section_value(const std::string &path, const std::string &section, const std::string &key) {
  char out[256];
  return QLIBCFileGetSectionValue(path.c_str(), section.c_str(), key.c_str(), out, sizeof out) == 0
             ? std::string(out)
             : kMissing;
}

Map file_pairs(const std::string &path) {
  SzHash *h = QLIBCSzHashAlloc(256);
  QLIBCFileGetPair(path.c_str(), &h);
  Map m = map_of(h);
  QLIBCSzHashFree(h);
  return m;
}

// Splits at line feeds only: a carriage return stays in its line and makes it differ from the
// wanted text. "a\n\nb" gives "a", "" and "b"; the last is kept though no line feed ends it.
std::vector<std::string> file_lines(const std::string &path) {
  std::vector<std::string> lines;
  std::string text = read_file(path), cur;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) lines.push_back(cur);
  return lines;
}

// The whole line must match, so an empty text is found only where the file has a blank line.
bool has_line(const std::string &path, const std::string &line) {
  for (const auto &l : file_lines(path))
    if (l == line) return true;
  return false;
}

struct Input {
  std::string section, key, value;
};

// What a writer is given and what its reader must then return.
struct Writer {
  const char *name;
  std::string start;  // the file before
  // Writes the input; its result.
  std::function<int(const std::string &path, const Input &in)> write;
  // True when the write succeeded and the reader returns what was written.
  std::function<bool(const std::string &path, const Input &in)> reads_back;
  // Inputs that must be written (never refused): a conservative class.
  std::function<bool(const Input &in)> must_accept;
  // Whether writing the key again with another value changes it (not so for
  // an append or a writer that renames or adds its section).
  bool overwrites = false;
};

// Plain letters, perhaps after one double quote: a key that begins with a
// quote but is not enclosed in quotes is a key like any other.
bool plain_key(const std::string &k) {
  const std::string body = !k.empty() && k.front() == '"' ? k.substr(1) : k;
  return !body.empty() && body.find_first_not_of("abk") == std::string::npos;
}
bool break_free(const std::string &s) { return s.find_first_of("\r\n") == std::string::npos; }
// A value every format writes and reads back: no line break, no blank at an
// end, not enclosed in quotes, not empty.
bool tame_value(const std::string &v) {
  return !v.empty() && break_free(v) && v.front() != ' ' && v.front() != '\t' && v.back() != ' ' &&
         v.back() != '\t' && !(v.size() >= 2 && v.front() == '"' && v.back() == '"');
}

// Key k and value " a" become k=" a". The quotes keep blanks at the ends and the empty value,
// which is why writers given this format must accept values that are free of line breaks, not just
// tame ones.
const char kQuoted[] = "%s=\"%s\"\n";
const std::string kKvStart = "# c\nx=1\n  y = \"2\"\n";
const std::string kSectionStart = "top=1\n[s]\nx=1\n#c\n\n[t]\ny=2\n";
// Every line writer aims at "two", which has a line before and after it.
const std::string kLineStart = "one\ntwo\nthree\n";

std::vector<Writer> writers() {
  auto kv_back = [](const std::string &p, const Input &in) { return key_value_both(p, in.key) == in.value; };
  auto line_back = [](const std::string &p, const Input &in) { return has_line(p, in.value); };
  auto tame = [](const Input &in) { return plain_key(in.key) && tame_value(in.value); };
  auto quoted_ok = [](const Input &in) { return plain_key(in.key) && break_free(in.value); };
  auto section_ok = [](const Input &in) {
    return plain_key(in.key) && break_free(in.value) && break_free(in.section);
  };
  auto line_ok = [](const Input &in) { return break_free(in.value); };
  // The field-matching writers take a text that may end in its line feed.
  auto own_line = [](const Input &in) {
    std::string t = in.value;
    if (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  };
  auto by_key_back = [own_line](const std::string &p, const Input &in) { return has_line(p, own_line(in)); };
  auto by_key_ok = [own_line](const Input &in) { return break_free(own_line(in)); };
  return {
      {"QLIBCFileSetKeyValue default", kKvStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileSetKeyValue(p.c_str(), in.key.c_str(), in.value.c_str(), nullptr);
       },
       kv_back, tame, true},
      {"QLIBCFileSetKeyValue quoted", kKvStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileSetKeyValue(p.c_str(), in.key.c_str(), in.value.c_str(), kQuoted);
       },
       kv_back, quoted_ok, true},
      {"QLIBCFileSetKeys", kKvStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}});
         const int rc = QLIBCFileSetKeys(p.c_str(), h, nullptr, kQuoted);
         QLIBCSzHashFree(h);
         return rc;
       },
       kv_back, quoted_ok, true},
      // A key as the library writes it, then removed: no line gives it a value.
      {"QLIBCFileRemoveKey", kKvStart,
       [](const std::string &p, const Input &in) {
         const int rc = QLIBCFileSetKeyValue(p.c_str(), in.key.c_str(), in.value.c_str(), kQuoted);
         return rc < 0 ? rc : QLIBCFileRemoveKey(p.c_str(), in.key.c_str());
       },
       [](const std::string &p, const Input &in) { return key_value_both(p, in.key) == kMissing; }, quoted_ok},
      {"QLIBCFileSetKeys removing", kKvStart,
       [](const std::string &p, const Input &in) {
         const int rc = QLIBCFileSetKeyValue(p.c_str(), in.key.c_str(), in.value.c_str(), kQuoted);
         if (rc < 0) return rc;
         SzHash *set = table_of({}), *remove = table_of({{in.key, ""}});
         const int n = QLIBCFileSetKeys(p.c_str(), set, remove, kQuoted);
         const int left = QLIBCSzHashGetLength(remove);
         QLIBCSzHashFree(set);
         QLIBCSzHashFree(remove);
         return n == 1 && left == 0 ? n : -2;  // the key's one line, found
       },
       [](const std::string &p, const Input &in) { return key_value_both(p, in.key) == kMissing; }, quoted_ok},
      {"QLIBCFileAppendKey", kKvStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileAppendKey(p.c_str(), in.key.c_str(), in.value.c_str(), nullptr);
       },
       // A key the file holds already is not appended (result 0).
       [](const std::string &p, const Input &in) {
         return key_value(p, in.key) == (in.key == "x" ? std::string("1") : in.value);
       },
       [](const Input &in) { return plain_key(in.key) && in.key != "x" && tame_value(in.value); }},
      {"QLIBCFileSetPair", kKvStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}, {"other", "1"}});
         const int rc = QLIBCFileSetPair(p.c_str(), h, kQuoted);
         QLIBCSzHashFree(h);
         return rc;
       },
       [](const std::string &p, const Input &in) {
         return file_pairs(p) == Map{{in.key, in.value}, {"other", "1"}};
       },
       [](const Input &in) { return plain_key(in.key) && in.key != "other" && break_free(in.value); }, true},
      {"QLIBCINFOSetKeyValue", "",
       [](const std::string &, const Input &in) {
         return QLIBCINFOSetKeyValue(in.key.c_str(), in.value.c_str());
       },
       [](const std::string &, const Input &in) {
         return key_value_both("/etc/quoninfo.conf", in.key) == in.value;
       },
       quoted_ok, true},
      {"QLIBCFileAddSection", kSectionStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}});
         const int rc = QLIBCFileAddSection(p.c_str(), ("n" + in.section).c_str(), h, kQuoted);
         QLIBCSzHashFree(h);
         return rc;
       },
       [](const std::string &p, const Input &in) {
         return section_value(p, "n" + in.section, in.key) == in.value;
       },
       section_ok},
      {"QLIBCFileAddSectionAtomic", kSectionStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}});
         const int rc = QLIBCFileAddSectionAtomic(p.c_str(), ("n" + in.section).c_str(), h, kQuoted);
         QLIBCSzHashFree(h);
         return rc;
       },
       [](const std::string &p, const Input &in) {
         return section_value(p, "n" + in.section, in.key) == in.value;
       },
       section_ok},
      {"QLIBCFileSetSection", kSectionStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}});
         const int rc = QLIBCFileSetSection(p.c_str(), "s", ("n" + in.section).c_str(), h, kQuoted);
         QLIBCSzHashFree(h);
         return rc;
       },
       [](const std::string &p, const Input &in) {
         return section_value(p, "n" + in.section, in.key) == in.value;
       },
       section_ok},
      {"QLIBCFileSetSectionValue", kSectionStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileSetSectionValue(p.c_str(), "s", in.key.c_str(), in.value.c_str());
       },
       [](const std::string &p, const Input &in) { return section_value(p, "s", in.key) == in.value; },
       quoted_ok, true},
      {"QUONFileSectionSet", kSectionStart,
       [](const std::string &p, const Input &in) {
         return QUONFileSectionSet(p.c_str(), in.section.c_str(), in.key.c_str(), in.value.c_str());
       },
       [](const std::string &p, const Input &in) {
         char out[256];
         return QUONFileSectionGet(p.c_str(), in.section.c_str(), in.key.c_str(), out, sizeof out) > 0 &&
                out == in.value;
       },
       [](const Input &in) { return plain_key(in.key) && break_free(in.value) && break_free(in.section); },
       true},
      {"QLIBCFileAddLine", kLineStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileAddLine(p.c_str(), "two", in.value.c_str(), LINE_ADD_AFTER);
       },
       line_back, line_ok},
      {"QLIBCFileSetLine", kLineStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileSetLine(p.c_str(), "two", in.value.c_str(), 0);
       },
       line_back, line_ok},
      {"QLIBCFileReplaceLine", kLineStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileReplaceLine(p.c_str(), "two", in.value.c_str(), 1);
       },
       line_back, line_ok},
      {"QLIBCFileReplaceSubStr", kLineStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileReplaceSubStr(p.c_str(), "two", in.value.c_str());
       },
       line_back, line_ok},
      {"QLIBCFileAddLineByKey", kLineStart,
       [](const std::string &p, const Input &in) {
         SzList *l = QLIBCSzListAlloc(64);
         QLIBCSzListPush(&l, "two\n");
         const int rc = QLIBCFileAddLineByKey(p.c_str(), l, in.value.c_str(), 0, " ");
         QLIBCSzListFree(l);
         return rc;
       },
       by_key_back, by_key_ok},
      {"QLIBCFileSetLineByKey", kLineStart,
       [](const std::string &p, const Input &in) {
         SzList *l = QLIBCSzListAlloc(64);
         QLIBCSzListPush(&l, "two\n");
         const int rc = QLIBCFileSetLineByKey(p.c_str(), l, in.value.c_str(), " ");
         QLIBCSzListFree(l);
         return rc;
       },
       // The empty text removes the matching line.
       [=](const std::string &p, const Input &in) {
         return in.value.empty() ? !has_line(p, "two") : by_key_back(p, in);
       },
       by_key_ok},
  };
}

}  // namespace

TEST(WriteRule, EveryWriterReadsBackOrRefuses) {
  ::mkdir("/run/zuzurar", 0755);
  ::mkdir("/run/zuzurar/lock", 0755);
  TempDir dir;
  const std::string path = dir.file("f.conf");
  const char alphabet[] = {'a', 'b', 'k', ' ', '\t', '=', '#', ';', '[', ']', '"', '\r', '\n'};
  std::mt19937 rng(11);
  auto gen = [&](size_t maxLen) {
    std::string s;
    for (size_t i = rng() % (maxLen + 1); i > 0; --i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  // A key with edge bytes at its ends: a double quote (alone, doubled, or
  // at both ends), blanks, '=', comment and section marks.
  const char *const edges[] = {"", "\"", "\"\"", " ", "\t", "=", "#", ";", "[", "]"};
  auto edge_key = [&] {
    const std::string body = rng() % 2 == 0 ? std::string("ak") : gen(2);
    const std::string front = edges[rng() % std::size(edges)];
    return front + body + (rng() % 3 == 0 ? edges[rng() % std::size(edges)] : "");
  };
  for (const Writer &w : writers()) {
    int written = 0, rewritten = 0;
    for (int i = 0; i < 600; ++i) {
      // Mostly tame keys, so values are tried too; now and then one with
      // edge bytes, a random one, or one of the file's own keys.
      const unsigned pick = rng() % 8;
      Input in{gen(3),
               pick < 2   ? edge_key()
               : pick < 3 ? gen(4)
               : pick < 4 ? std::string("\"ak")
               : rng() % 5 == 0 ? "x"
                                : std::string("ak"),
               gen(8)};
      const std::string target = std::string(w.name) == "QLIBCINFOSetKeyValue" ? "/etc/quoninfo.conf" : path;
      write_file(target, w.start);
      QLIBCErrSetEx(0, nullptr, 0);
      const int rc = w.write(path, in);
      const std::string what = std::string(w.name) + ": section '" + in.section + "' key '" + in.key +
                               "' value '" + in.value + "' rc " + std::to_string(rc);
      if (rc < 0) {
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << what;
        EXPECT_EQ(read_file(target), w.start) << what << ": touched";
        EXPECT_FALSE(w.must_accept(in)) << what << ": refused";
        continue;
      }
      ++written;
      EXPECT_TRUE(w.reads_back(path, in)) << what << "\n" << read_file(target);
      if (!w.overwrites) continue;
      // The key again, now in the file as this writer wrote it.
      const Input again{in.section, in.key, gen(8)};
      const std::string written1 = read_file(target);
      QLIBCErrSetEx(0, nullptr, 0);
      const int rc2 = w.write(path, again);
      const std::string what2 = what + ", then value '" + again.value + "' rc " + std::to_string(rc2);
      if (rc2 < 0) {
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << what2;
        EXPECT_EQ(read_file(target), written1) << what2 << ": touched";
        EXPECT_FALSE(w.must_accept(again)) << what2 << ": refused";
        continue;
      }
      ++rewritten;
      EXPECT_TRUE(w.reads_back(path, again)) << what2 << "\n" << read_file(target);
    }
    EXPECT_GT(written, 0) << w.name;
    if (w.overwrites) {
      EXPECT_GT(rewritten, 0) << w.name;
    }
  }
}

namespace {

// Every value the pair lines of `section`'s first body give `key`, in file
// order: what first-match and last-match readers choose from.
std::vector<std::string> section_values(const std::string &path, const std::string &section,
                                        const std::string &key) {
  std::vector<std::string> values;
  bool in = false, seen = false;
  for (const auto &line : file_lines(path)) {
    if (!line.empty() && line[0] == '[') {
      if (in) break;
      in = !seen && line == "[" + section + "]";
      seen = seen || in;
      continue;
    }
    if (!in) continue;
    SzList *l = QLIBCSzListAlloc(64);
    if (line.find('=') != std::string::npos && QLIBCStrSepPair(line.c_str(), &l) >= 0 && l->nItem == 2 &&
        l->pszItem[0] == key)
      values.emplace_back(l->pszItem[1]);
    QLIBCSzListFree(l);
  }
  return values;
}

}  // namespace

// A file holding a key several times: after any writer sets or removes it,
// the first-match and the last-match readers agree on what was written.
TEST(WriteRule, DuplicatesLeaveNoOtherValueBehind) {
  ::mkdir("/run/zuzurar", 0755);
  ::mkdir("/run/zuzurar/lock", 0755);
  const std::string kv = "k=1\nx=1\n  k = 2\n\"k\"=3\nk\n";
  const std::string sections = "k=0\n[s]\nk=1\nx=1\n k = \"2\"\nk=3\n[t]\nk=5\n";
  SzHash *nine = table_of({{"k", "9"}});
  auto set_keys = [](const Map &set, const Map &remove) {
    return [=](const char *p) {
      SzHash *s = table_of(set), *r = table_of(remove);
      const int rc = QLIBCFileSetKeys(p, s, r, nullptr);
      QLIBCSzHashFree(s);
      QLIBCSzHashFree(r);
      return rc;
    };
  };
  struct Case {
    const char *name;
    bool sectioned;  // read k in section s; else k in the whole file
    std::function<int(const char *)> write;
    int rc;
    std::string value;  // kMissing: no line gives k a value
  } cases[] = {
      {"QLIBCFileSetKeyValue", false, [](const char *p) { return QLIBCFileSetKeyValue(p, "k", "9", nullptr); }, 1,
       "9"},
      {"QLIBCFileSetKeys set", false, set_keys({{"k", "9"}}, {}), 4, "9"},
      {"QLIBCFileSetKeys remove", false, set_keys({}, {{"k", ""}}), 4, kMissing},
      {"QLIBCFileSetKeys set and remove", false, set_keys({{"k", "9"}}, {{"k", ""}}), 4, "9"},
      {"QLIBCFileRemoveKey", false, [](const char *p) { return QLIBCFileRemoveKey(p, "k"); }, 4, kMissing},
      {"QLIBCFileSetPair", false, [&](const char *p) { return QLIBCFileSetPair(p, nine, nullptr); }, 0, "9"},
      {"QLIBCINFOSetKeyValue", false, [](const char *) { return QLIBCINFOSetKeyValue("k", "9"); }, 0, "9"},
      {"QLIBCFileSetSectionValue", true, [](const char *p) { return QLIBCFileSetSectionValue(p, "s", "k", "9"); },
       0, "9"},
      {"QUONFileSectionSet", true, [](const char *p) { return QUONFileSectionSet(p, "s", "k", "9"); }, 1, "9"},
      {"QUONFileSectionRemoveKey", true, [](const char *p) { return QUONFileSectionRemoveKey(p, "s", "k"); }, 3,
       kMissing},
      {"QLIBCFileSetSection", true, [&](const char *p) { return QLIBCFileSetSection(p, "s", nullptr, nine, nullptr); },
       1, "9"},
  };
  TempDir dir;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = std::string(c.name) == "QLIBCINFOSetKeyValue" ? "/etc/quoninfo.conf" : dir.file("f");
    write_file(path, c.sectioned ? sections : kv);
    EXPECT_EQ(c.write(path.c_str()), c.rc);
    if (c.sectioned) {
      const auto values = section_values(path, "s", "k");
      EXPECT_EQ(values, c.value == kMissing ? std::vector<std::string>{} : std::vector<std::string>{c.value})
          << read_file(path);
      EXPECT_EQ(section_value(path, "s", "k"), c.value);
      EXPECT_EQ(section_values(path, "t", "k"), std::vector<std::string>{"5"}) << "another section's key stays";
      EXPECT_EQ(key_value(path, "k"), "0") << "the key before the first head stays";
    } else {
      EXPECT_EQ(key_value(path, "k"), c.value) << read_file(path);
      EXPECT_EQ(key_value(path, "k", LINE_MATCH_ALL), c.value) << read_file(path);
      if (std::string(c.name) != "QLIBCFileSetPair") {
        EXPECT_EQ(key_value(path, "x"), "1") << "other keys stay";
      }
    }
  }
  // An append of a key the file holds changes nothing.
  const std::string path = dir.file("f");
  write_file(path, kv);
  EXPECT_EQ(QLIBCFileAppendKey(path.c_str(), "k", "9", nullptr), 0);
  EXPECT_EQ(read_file(path), kv);
  QLIBCSzHashFree(nine);
}
