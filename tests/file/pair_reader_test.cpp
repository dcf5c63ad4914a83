// Pair readers: every pair of a file into a table, wanted keys from their first line, real system files.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

#include "quon_test.hpp"

using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;
using quon_test::clear_err;
using quon_test::list_of;

namespace {

// Copies the occupied slots into a sorted map, so a test compares contents whatever slot a key
// landed in. A slot with a null key is empty and is skipped.
std::map<std::string, std::string> pairs_of(const SzHash *h) {
  std::map<std::string, std::string> m;
  for (int i = 0; i < h->nSlot; ++i)
    if (h->pair[i].pszKey != nullptr) m[h->pair[i].pszKey] = h->pair[i].pszValue;
  return m;
}

using Pairs = std::map<std::string, std::string>;
}  // namespace

TEST(GetPair, StoresEveryPairTheLastLineWinning) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  // A value of 102400 bytes on one line checks that long lines come back whole.
  const std::string big(100 * 1024, 'b');
  write_file(path, "key=1\nkey=2\n=v\n   \nnovalue\nempty=\n#c=1\n;d=2\n  e = \"quoted\" \nf=a=b\r\n" +
                       std::string("nul=a\0b\n", 8) + "big=" + big + "\nlast=x");
  SzHash *h = QLIBCSzHashAlloc(512);
  // A recognisable error is planted before the read, so the check further down can tell that the
  // skipped lines neither set nor cleared it.
  QLIBCErrSetEx(ERR_KEY_EXISTS, "sentinel", 3);
  // Of 13 lines, five give no pair: the empty key, the blank line, the one without '=' and the two
  // comment lines. The other eight hold "key" twice, which leaves 7.
  EXPECT_EQ(QLIBCFileGetPair(path.c_str(), &h), 7);
  EXPECT_EQ(pairs_of(h), (Pairs{{"key", "2"}, {"empty", ""}, {"e", "quoted"}, {"f", "a=b"}, {"nul", "a"},
                                {"big", big}, {"last", "x"}}));
  EXPECT_EQ(QLIBCErrGet(), ERR_KEY_EXISTS) << "lines that are no pair leave the error state alone";
  // Pairs already in the table count too.
  EXPECT_EQ(QLIBCFileGetPair(path.c_str(), &h), 7);
  // The result is the size of the table, not the number of lines read: rereading the file replaces
  // its 7 keys, and "mine" makes 8.
  QLIBCSzHashSetValue(&h, "mine", "1");
  EXPECT_EQ(QLIBCFileGetPair(path.c_str(), &h), 8);
  clear_err();
  EXPECT_EQ(QLIBCFileGetPair(dir.file("missing").c_str(), &h), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  // A directory must be reported as an open failure too, although Linux lets one be opened for
  // reading.
  EXPECT_EQ(QLIBCFileGetPair(dir.path().c_str(), &h), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  EXPECT_EQ(QLIBCFileGetPair(nullptr, &h), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileGetPair(path.c_str(), nullptr), -1);
  QLIBCSzHashFree(h);
}

TEST(GetKeys, WantedKeysFromTheirFirstLine) {
  TempDir dir;
  const std::string path = dir.file("kv.conf");
  write_file(path, "key=1\nkey=2\n#other=0\nother = \"x y\"\nsep:a:b\nalone\nempty=\n");
  struct {
    // An empty list asks for every pair, and then the last line wins: "key" gives 2, where asking
    // for it by name gives 1.
    std::initializer_list<const char *> wanted;
    // Each character is a delimiter and the first one found splits the line. With "= " the line
    // for "other" splits at its space, so the value starts at '=' and keeps its quotes.
    const char *delim;
    Pairs want;
  } cases[] = {
      {{"key"}, "=", {{"key", "1"}}},
      {{}, "=", {{"key", "2"}, {"other", "x y"}, {"empty", ""}}},
      {{"key", "key", "other"}, "=", {{"key", "1"}, {"other", "x y"}}},
      {{"sep"}, ":", {{"sep", "a:b"}}},  // the value keeps further delimiters
      {{"alone", "missing"}, "=", {}},
      {{"key", "other"}, "= ", {{"key", "1"}, {"other", "= \"x y\""}}},
  };
  for (const auto &c : cases) {
    SzList *keys = list_of(c.wanted);
    SzHash *h = QLIBCSzHashAlloc(512);
    // A key wanted twice counts once: "key", "key", "other" gives 2.
    EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), keys, &h, c.delim), static_cast<int>(c.want.size()));
    EXPECT_EQ(pairs_of(h), c.want) << c.delim << " " << c.wanted.size();
    QLIBCSzHashFree(h);
    QLIBCSzListFree(keys);
  }
  SzHash *h = QLIBCSzHashAlloc(512);
  // A null list acts like an empty one: "key", "other" and "empty" make 3.
  EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), nullptr, &h, "="), 3);
  clear_err();
  EXPECT_EQ(QLIBCFileGetKeys(path.c_str(), nullptr, &h, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_EQ(QLIBCFileGetKeys(dir.file("missing").c_str(), nullptr, &h, "="), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  QLIBCSzHashFree(h);
}

// Files the system ships, read as the pair rule defines: the value of every
// pair equals what the shell (which reads os-release) or a plain split at
// the first '=' gives, where the file has nothing the shell would expand.
TEST(PairReaders, ReadRealSystemFiles) {
  TempDir dir;
  const std::string script = dir.file("oracle.py");
  // The script prints one key and value per line, parted by byte 1, which leaves any '=' in the
  // value unambiguous. In shell mode it leaves out values containing a dollar sign, backquote,
  // backslash or single quote.
  write_file(script, R"PY(
import shlex, sys
out = {}
for line in open(sys.argv[1], encoding='utf-8', errors='surrogateescape'):
    line = line.rstrip('\n')
    if not line or line[0] in '#;' or '=' not in line: continue
    k, v = line.split('=', 1)
    k, v = k.strip(), v.strip()
    if not k: continue
    if sys.argv[2] == 'shell':
        if any(c in v for c in '$`\\\''): continue
        v = ' '.join(shlex.split(v)) if v else ''
    elif len(v) >= 2 and v[0] == '"' and v[-1] == '"':
        v = v[1:-1]
    if k.startswith('"') and k.endswith('"'): k = k[1:-1]
    out[k] = v
for k, v in out.items(): print(k + '\x01' + v)
)PY");
  struct {
    const char *path, *mode;
  } files[] = {{"/etc/os-release", "shell"}, {"/usr/lib/os-release", "shell"},
               {"/lib/systemd/system/cron.service", "split"}, {"/usr/share/applications/vim.desktop", "split"}};
  int compared = 0;
  for (const auto &f : files) {
    if (access(f.path, R_OK) != 0) continue;
    FILE *p = popen(("python3 " + script + " " + f.path + " " + f.mode).c_str(), "r");
    ASSERT_NE(p, nullptr);
    Pairs want;
    // getline allocates this buffer and grows it as needed. It is reused for each line and freed
    // once after the loop.
    char *line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, p)) > 0) {
      // Drops the newline that print puts after each record.
      std::string l(line, static_cast<size_t>(n - 1));
      want[l.substr(0, l.find('\x01'))] = l.substr(l.find('\x01') + 1);
    }
    free(line);
    // Zero means the script itself exited cleanly, so a failed oracle cannot pass for a short list
    // of pairs.
    ASSERT_EQ(pclose(p), 0);
    SzHash *h = QLIBCSzHashAlloc(512);
    ASSERT_GE(QLIBCFileGetPair(f.path, &h), 1) << f.path;
    Pairs got = pairs_of(h);
    // Only the oracle's keys are compared, since the table may also hold values the script left
    // out.
    for (const auto &kv : want) EXPECT_EQ(got[kv.first], kv.second) << f.path << " " << kv.first;
    QLIBCSzHashFree(h);
    ++compared;
  }
  // Files absent from the machine are skipped, so at least one must have been compared for the
  // test to pass.
  EXPECT_GE(compared, 1);
}
