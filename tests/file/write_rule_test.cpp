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

// Returns kMissing unless the reader reports a positive result. An empty value therefore needs a
// positive result with an empty buffer; 0 would be taken as not found. The \x01 in kMissing is not
// in the test's alphabet, so no generated value can equal it by chance.
std::string key_value(const std::string &path, const std::string &key) {
  char out[256];
  const int n = QLIBCFileGetKeyValue(path.c_str(), key.c_str(), out, sizeof out, 0);
  return n > 0 ? std::string(out) : kMissing;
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
  // Not only a label: the test compares it with "QLIBCINFOSetKeyValue" to choose the file it
  // resets and checks, so that entry cannot be renamed alone.
  const char *name;
  std::string start;  // the file before
  // Writes the input; its result.
  std::function<int(const std::string &path, const Input &in)> write;
  // True when the write succeeded and the reader returns what was written.
  std::function<bool(const std::string &path, const Input &in)> reads_back;
  // Inputs that must be written (never refused): a conservative class.
  std::function<bool(const Input &in)> must_accept;
};

// "ak" and "bb" pass; "", "x" and "a b" do not. A key that fails here may be refused, but if the
// writer takes it, it must still read back.
bool plain_key(const std::string &k) {
  return !k.empty() && k.find_first_not_of("abk") == std::string::npos;
}
bool break_free(const std::string &s) { return s.find_first_of("\r\n") == std::string::npos; }
// A value every format writes and reads back: no line break, no blank at an
// end, not enclosed in quotes, not empty.
bool tame_value(const std::string &v) {
  // The emptiness check comes first because front() and back() are undefined on an empty string.
  // The size check keeps a lone quote mark tame, while an a enclosed in two of them is not.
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
  auto kv_back = [](const std::string &p, const Input &in) { return key_value(p, in.key) == in.value; };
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
    // Takes off one line feed at most: "ab\n" becomes "ab" and must be accepted, while "ab\n\n"
    // becomes "ab\n", which no line from file_lines can equal, so a writer has to refuse it.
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
       kv_back, tame},
      {"QLIBCFileSetKeyValue quoted", kKvStart,
       [](const std::string &p, const Input &in) {
         return QLIBCFileSetKeyValue(p.c_str(), in.key.c_str(), in.value.c_str(), kQuoted);
       },
       kv_back, quoted_ok},
      {"QLIBCFileSetKeys", kKvStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}});
         const int rc = QLIBCFileSetKeys(p.c_str(), h, nullptr, kQuoted);
         QLIBCSzHashFree(h);
         return rc;
       },
       kv_back, quoted_ok},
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
         // Compares the whole file, so x and y from the start must be gone: the writer has to
         // replace the pairs, not merge into them.
         return file_pairs(p) == Map{{in.key, in.value}, {"other", "1"}};
       },
       [](const Input &in) { return plain_key(in.key) && in.key != "other" && break_free(in.value); }},
      {"QLIBCINFOSetKeyValue", "",
       [](const std::string &, const Input &in) {
         return QLIBCINFOSetKeyValue(in.key.c_str(), in.value.c_str());
       },
       [](const std::string &, const Input &in) { return key_value("/etc/quoninfo.conf", in.key) == in.value; },
       quoted_ok},
      {"QLIBCFileAddSection", kSectionStart,
       [](const std::string &p, const Input &in) {
         SzHash *h = table_of({{in.key, in.value}});
         // The added "n" makes the name non-empty and different from s and t, so the value read
         // back cannot come from a section the file held before.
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
       quoted_ok},
      {"QUONFileSectionSet", kSectionStart,
       [](const std::string &p, const Input &in) {
         // The section goes in as generated, without the "n", so it can be empty or hold brackets;
         // the empty one is among those that must be accepted.
         return QUONFileSectionSet(p.c_str(), in.section.c_str(), in.key.c_str(), in.value.c_str());
       },
       [](const std::string &p, const Input &in) {
         char out[256];
         return QUONFileSectionGet(p.c_str(), in.section.c_str(), in.key.c_str(), out, sizeof out) > 0 &&
                out == in.value;
       },
       [](const Input &in) { return plain_key(in.key) && break_free(in.value) && break_free(in.section); }},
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
         // The value "\n" does not count as empty here: own_line turns it into "", and a blank
         // line must then be found.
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
  // The fixed seed and plain remainders give the same inputs on each run. One generator serves all
  // writers in turn, so adding or moving an entry changes the inputs of those after it.
  std::mt19937 rng(11);
  auto gen = [&](size_t maxLen) {
    std::string s;
    // The length is drawn once, from 0 to maxLen inclusive, so gen(3) also yields the empty
    // string.
    for (size_t i = rng() % (maxLen + 1); i > 0; --i) s += alphabet[rng() % sizeof alphabet];
    return s;
  };
  for (const Writer &w : writers()) {
    int written = 0;
    // Of the keys, about 25% come from gen(4), 15% are "x" (3/4 of 1/5) and 60% are "ak".
    for (int i = 0; i < 600; ++i) {
      // Mostly tame keys, so values are tried too; now and then one of the
      // file's own keys.
      Input in{gen(3), rng() % 4 == 0 ? gen(4) : rng() % 5 == 0 ? "x" : std::string("ak"), gen(8)};
      const std::string target = std::string(w.name) == "QLIBCINFOSetKeyValue" ? "/etc/quoninfo.conf" : path;
      // Each input starts from the same content, so no result depends on what the input before it
      // wrote.
      write_file(target, w.start);
      // Cleared so that the code checked below can only come from this call.
      QLIBCErrSetEx(0, nullptr, 0);
      const int rc = w.write(path, in);
      const std::string what = std::string(w.name) + ": section '" + in.section + "' key '" + in.key +
                               "' value '" + in.value + "' rc " + std::to_string(rc);
      // Only a negative result is a refusal; 0 counts as written, as when QLIBCFileAppendKey finds
      // the key present, and must still read back.
      if (rc < 0) {
        EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << what;
        EXPECT_EQ(read_file(target), w.start) << what << ": touched";
        EXPECT_FALSE(w.must_accept(in)) << what << ": refused";
        continue;
      }
      ++written;
      EXPECT_TRUE(w.reads_back(path, in)) << what << "\n" << read_file(target);
    }
    EXPECT_GT(written, 0) << w.name;
  }
}
