// The contract every verb keeps: help on request, POSIX option handling
// ("--" ends the options, later words may begin with '-'), unknown options
// are usage errors, a directory, a missing or an unreadable file is a
// failure whose message names the verb, the file and the reason, reading
// never changes or creates a file, the store verbs refuse other files, and
// --json output is valid UTF-8 JSON (checked with python3 -m json.tool).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {

using quonctl_test::kQuonctl;

struct Outcome {
  int status;
  std::string out, err;
};

// quonctl with shell words, as root or as the unprivileged user nobody.
Outcome quonctl(const std::string &args, bool unprivileged = false, const std::string &input = "") {
  quon_test::write_file("/tmp/contract.in", input);
  // Bounded: a verb that blocks (on a FIFO, say) fails its case.
  const std::string prefix = std::string("timeout 30 ") +
                             (unprivileged ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "");
  const quonctl_test::Output o =
      quonctl_test::capture(prefix + kQuonctl + " " + args + " </tmp/contract.in 2>/tmp/contract.err");
  return {o.status, o.out, quon_test::read_file("/tmp/contract.err")};
}

bool valid_json(const std::string &text) {
  quon_test::write_file("/tmp/contract.json", text);
  // json.tool reads the file as UTF-8, strictly.
  return quonctl_test::sh("python3 -m json.tool /tmp/contract.json >/dev/null 2>&1") == 0;
}

// The fixtures: what each kind of path is, and the files that must not
// change.
const std::string kDir = "/tmp/c/dir";
const std::string kMissing = "/tmp/c/missing.conf";
const std::string kSecret = "/tmp/c/secret.conf";  // root's, mode 0600
const std::string kNotes = "/tmp/c/notes.conf";    // text, not a store
const std::string kStore = "/tmp/c/store.db";
const std::string kKv = "/tmp/c/kv.conf";
const std::string kFifo = "/tmp/c/fifo";  // a FIFO nobody writes to
const std::string kSections = "/tmp/c/sections.conf";

class Contract : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(chdir("/"), 0);  // a test may have left the cwd inside /tmp/c
    ASSERT_EQ(quonctl_test::sh("rm -rf /tmp/c && mkdir -p /tmp/c/dir /run/zuzurar/lock && chmod 755 /tmp/c"), 0);
    // Invalid UTF-8 in values and keys: JSON output must still be valid.
    quon_test::write_file(kKv, "# c\nname=\"first\"\nbin=\xff\xfe\x80z\n-k=dash\n\xc3\xa9t\xc3\xa9=summer\n");
    quon_test::write_file(kSections, "top=1\n[lan]\nip=1.2.3.4\nbad=\xff\n[empty]\n");
    quon_test::write_file(kSecret, "name=hidden\n[lan]\nip=x\n");
    ASSERT_EQ(chmod(kSecret.c_str(), 0600), 0);
    quon_test::write_file(kNotes, "just some notes\nname=x\n");
    ASSERT_EQ(mkfifo(kFifo.c_str(), 0644), 0);
    ASSERT_EQ(quonctl("db set " + kStore + " k \"$(printf 'v\\377')\"").status, 0);
  }
};

// Every verb: --help and "help VERB" print its usage; an unknown option is a
// usage error at the verb and after a subcommand word.
TEST_F(Contract, HelpAndUnknownOptions) {
  const struct {
    const char *verb;
    const char *bogus;  // an unknown option in the verb's own position
  } cases[] = {
      {"get", "get --bogus f k"},
      {"keys", "keys --bogus f"},
      {"set", "set --bogus f k v"},
      {"remove", "remove --bogus f k"},
      {"section", "section list --bogus f"},
      {"lines", "lines get --bogus f p"},
      {"db", "db dump --bogus s"},
      {"info", "info get --bogus k"},
      {"caps", "caps --bogus"},
      {"codepage", "codepage --bogus"},
      {"convert", "convert --bogus --from 0 --to 0"},
      {"seal", "seal --bogus"},
      {"open", "open --bogus"},
      {"base64", "base64 --bogus"},
      {"lock", "lock --bogus quoninfo -- true"},
      {"run", "run --bogus --timeout 1 -- true"},
      {"ps", "ps --bogus"},
      {"stat", "stat --bogus /"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.verb);
    const std::string v = c.verb;
    for (const std::string &form : {v + " --help", v + " -h", "help " + v}) {
      const Outcome r = quonctl(form);
      EXPECT_EQ(r.status, 0) << form;
      EXPECT_EQ(r.out.rfind("usage: quonctl " + v, 0), 0u) << form << ": " << r.out;
    }
    const Outcome bogus = quonctl(c.bogus);
    EXPECT_EQ(bogus.status, 2) << c.bogus;
    EXPECT_NE(bogus.err.find("unknown option --bogus"), std::string::npos) << bogus.err;
    EXPECT_EQ(bogus.out, "");
  }
  // Every verb the overview lists is in the table above.
  std::istringstream overview(quonctl("--help").out);
  bool listing = false;
  for (std::string line; std::getline(overview, line);) {
    if (line == "Verbs:") listing = true;
    else if (listing && line.size() > 2) {
      const std::string verb = line.substr(2, line.find(' ', 2) - 2);
      EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases), [&](const auto &c) { return verb == c.verb; }))
          << verb << " is missing from the contract table";
    }
  }
  // The options after an operation word are that operation's.
  for (const char *bogus :
       {"section get --bogus f s", "section set --bogus f s k v", "section remove --bogus f s", "lines --bogus f",
        "lines add --bogus f p t", "lines append --bogus f t", "lines set --bogus f p t", "lines delete --bogus f p",
        "lines remove --bogus f t", "lines comment --bogus f t", "lines replace --bogus f a b",
        "db get --bogus s k", "db set --bogus s k v", "db remove --bogus s k", "db --bogus dump s",
        "info set --bogus k v", "info remove --bogus k", "info --bogus get k", "codepage set --bogus system utf8",
        "codepage --list --bogus", "lock --file /tmp/c/l --bogus -- true", "section --bogus list f"}) {
    SCOPED_TRACE(bogus);
    const Outcome r = quonctl(bogus);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option --bogus"), std::string::npos) << r.err;
  }
  EXPECT_EQ(quonctl("help no-such-verb").status, 2);
  const Outcome extra = quonctl("help get set");
  EXPECT_EQ(extra.status, 2);
  EXPECT_NE(extra.err.find("expected one VERB"), std::string::npos) << extra.err;
  EXPECT_EQ(quonctl("--version").out.rfind("quonctl (libquoncore) ", 0), 0u);
}

// A directory, a missing file and a file the user may not read: exit 1, the
// message names the verb, the file and the reason, nothing changes.
TEST_F(Contract, BadPathsAreFailuresNamingFileAndReason) {
  const struct {
    const char *verb;  // as it appears in the message
    const char *pre;   // words before the path
    const char *post;  // words after it
    bool creates;      // a missing file is created (exit 0)
  } forms[] = {
      {"get", "get", "name", false},
      {"keys", "keys", "", false},
      {"set", "set", "name v", true},
      {"set", "set", "a=1 b=2", true},
      {"remove", "remove", "name", false},
      {"section list", "section list", "", false},
      {"section get", "section get", "lan", false},
      {"section get", "section get", "lan ip", false},
      {"section set", "section set", "lan ip 9", true},
      {"section remove", "section remove", "lan", false},
      {"lines", "lines", "", false},
      {"lines get", "lines get", "name", false},
      {"lines append", "lines append", "text", true},
      {"lines set", "lines set", "name text", true},
      {"db get", "db get", "k", false},
      {"db dump", "db dump", "", false},
      {"db remove", "db remove", "k", false},
      {"db set", "db set", "k v", true},
      {"stat", "stat", "", false},
  };
  const struct {
    const std::string *path;
    bool unprivileged;
    const char *reason;
  } paths[] = {
      {&kDir, false, "Is a directory"},
      {&kMissing, false, "No such file or directory"},
      {&kSecret, true, "Permission denied"},
      {&kFifo, false, "not a regular file"},
  };
  const std::string secretBefore = quon_test::read_file(kSecret);
  // Inside a user namespace that maps only root, no other user exists.
  const bool canDrop = quonctl_test::sh("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") == 0;
  if (!canDrop) std::cerr << "no unprivileged user here: the unreadable-file cases do not run\n";
  for (const auto &f : forms) {
    for (const auto &p : paths) {
      if (p.unprivileged && !canDrop) continue;
      const std::string args = std::string(f.pre) + " " + *p.path + " " + f.post;
      SCOPED_TRACE(args);
      const Outcome r = quonctl(args, p.unprivileged);
      const bool created = f.creates && p.path == &kMissing;
      // stat needs no read access and describes directories too.
      const bool ok = created || (std::string(f.verb) == "stat" && p.path != &kMissing);
      EXPECT_EQ(r.status, ok ? 0 : 1) << r.err;
      if (!ok) {
        const std::string named = std::string("quonctl: ") + f.verb + " " + *p.path;
        EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
        EXPECT_NE(r.err.find(p.reason), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
      }
      if (created) {
        EXPECT_EQ(quonctl_test::sh("rm -f " + kMissing), 0);
      }
      EXPECT_EQ(quonctl_test::sh("test ! -e " + kMissing), 0) << "left a file behind";
      EXPECT_EQ(quonctl_test::sh("test -z \"$(ls -A " + kDir + ")\""), 0) << "wrote into the directory";
      EXPECT_EQ(quon_test::read_file(kSecret), secretBefore);
      struct stat fifo;
      EXPECT_TRUE(lstat(kFifo.c_str(), &fifo) == 0 && S_ISFIFO(fifo.st_mode)) << "replaced the FIFO";
    }
  }
  // A device is no file to read or edit either.
  for (const char *args : {"get /dev/null k", "keys /dev/null", "lines /dev/null", "section list /dev/null",
                           "set /dev/null k v", "db dump /dev/null"}) {
    SCOPED_TRACE(args);
    const Outcome r = quonctl(args);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("/dev/null: not a regular file"), std::string::npos) << r.err;
  }
}

// Reading leaves every file as it was: bytes, inode and times, and no file
// comes or goes in the directory.
TEST_F(Contract, ReadersChangeNothing) {
  quon_test::write_file("/etc/quoninfo.conf", "K=\"v\"\ncodepage=\"enu\"\n");
  quon_test::write_file("/etc.defaults/quoninfo.conf", "K=\"d\"\nsupportraid=\"yes\"\n");
  const std::vector<std::string> files = {kKv, kSections, kStore, kNotes, "/etc/quoninfo.conf",
                                          "/etc.defaults/quoninfo.conf"};
  const auto snapshot = [&] {
    std::string all = quonctl_test::capture("ls -A /tmp/c /etc.defaults").out;
    for (const auto &f : files) {
      struct stat st {};
      EXPECT_EQ(stat(f.c_str(), &st), 0) << f;
      all += f + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_mtim.tv_nsec) + " " +
             std::to_string(st.st_ctim.tv_nsec) + " " + std::to_string(st.st_mode) + "\n" + quon_test::read_file(f);
    }
    return all;
  };
  const std::string before = snapshot();
  const std::vector<std::string> reads = {"get " + kKv + " name", "get --last " + kKv + " name", "get " + kKv + " missing", "keys " + kKv,
        "section list " + kSections, "section get " + kSections + " lan", "section get " + kSections + " lan ip",
        "section get " + kSections + " none", "lines " + kNotes, "lines get " + kNotes + " name",
        "db get " + kStore + " k", "db get " + kStore + " missing", "db dump --all " + kStore, "info get K",
        "info get --defaults K", "info get missing", "stat " + kKv, "codepage", "codepage --list", "caps"};
  for (const std::string &args : reads) {
    SCOPED_TRACE(args);
    const Outcome r = quonctl(args);
    EXPECT_TRUE(r.status == 0 || r.status == 1) << r.err;
    EXPECT_EQ(snapshot(), before);
  }
}

// The store verbs look at the file before the library opens it: anything
// but a store is refused and left alone; only set creates a missing store.
TEST_F(Contract, StoreVerbsRefuseOtherFiles) {
  const std::string notesBefore = quon_test::read_file(kNotes);
  const std::string kvBefore = quon_test::read_file(kKv);
  for (const char *op : {"get %s k", "dump %s", "remove %s k", "set %s k v", "dump --all %s"}) {
    for (const std::string *file : {&kNotes, &kKv}) {
      char args[256];
      std::snprintf(args, sizeof args, op, file->c_str());
      SCOPED_TRACE(args);
      const Outcome r = quonctl(std::string("db ") + args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find(*file + ": not a store file"), std::string::npos) << r.err;
    }
  }
  EXPECT_EQ(quon_test::read_file(kNotes), notesBefore);
  EXPECT_EQ(quon_test::read_file(kKv), kvBefore);
  // A store with the right first bytes that the engine cannot read (cut
  // short, its meta page overwritten after the magic number and version) is
  // refused too, and kept: the library would delete it.
  const std::string whole = quon_test::read_file(kStore);
  ASSERT_GT(whole.size(), 512u);
  std::string scribbled = whole;
  scribbled.replace(8, 24, std::string(24, 'X'));
  for (const std::string &damaged : {whole.substr(0, 512), whole.substr(0, 8), scribbled}) {
    for (const char *op : {"get %s k", "dump %s", "dump --all %s", "remove %s k", "set %s k v"}) {
      quon_test::write_file("/tmp/c/damaged.db", damaged);
      char args[256];
      std::snprintf(args, sizeof args, op, "/tmp/c/damaged.db");
      SCOPED_TRACE(args);
      const Outcome r = quonctl(std::string("db ") + args);
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("/tmp/c/damaged.db: not a store file: damaged"), std::string::npos) << r.err;
      EXPECT_EQ(quon_test::read_file("/tmp/c/damaged.db"), damaged);
    }
  }
  EXPECT_EQ(quonctl_test::sh("ls /tmp/quonctl-store.* >/dev/null 2>&1"), 2) << "a private copy was left behind";
  // An empty file is no store either.
  quon_test::write_file("/tmp/c/empty.db", "");
  EXPECT_EQ(quonctl("db get /tmp/c/empty.db k").status, 1);
  EXPECT_EQ(quon_test::read_file("/tmp/c/empty.db"), "");
  EXPECT_EQ(quonctl("db get " + kStore + " k").status, 0);
}

// "--" ends the options; values and file names may begin with '-'.
TEST_F(Contract, DashValuesAndDoubleDash) {
  quon_test::write_file("/tmp/c/-f.conf", "x=1\n");
  const struct {
    const char *args;
    int status;
    const char *out;
  } cases[] = {
      {"set /tmp/c/kv.conf OFFSET -5", 0, ""},
      {"get /tmp/c/kv.conf OFFSET", 0, "-5\n"},
      {"set /tmp/c/kv.conf OPTS -h", 0, ""},
      {"set /tmp/c/kv.conf OPTS2 --help", 0, ""},
      {"get /tmp/c/kv.conf OPTS", 0, "-h\n"},
      {"get /tmp/c/kv.conf OPTS2", 0, "--help\n"},
      {"set -- /tmp/c/kv.conf NEG -- ", 0, ""},
      {"get -- /tmp/c/kv.conf NEG", 0, "--\n"},
      {"get /tmp/c/kv.conf -k", 0, "dash\n"},
      {"get -- -f.conf x", 0, "1\n"},
      {"keys -- -f.conf", 0, "x\n"},
      {"set /tmp/c/kv.conf -x=1 -y=-2", 0, ""},
      {"get /tmp/c/kv.conf -y", 0, "-2\n"},
      {"section set /tmp/c/sections.conf lan -v -1", 0, ""},
      {"section get /tmp/c/sections.conf lan -v", 0, "-1\n"},
      {"lines append /tmp/c/notes.conf -x", 0, ""},
      {"lines get /tmp/c/notes.conf -x", 0, "-x\n"},
      {"db set /tmp/c/store.db -k -v", 0, ""},
      {"db get /tmp/c/store.db -k", 0, "-v\n"},
      {"info set K -1", 0, ""},
      {"info get K", 0, "-1\n"},
      {"lock quoninfo -- sh -c 'exit 3'", 3, ""},
      {"lock --file /tmp/c/lockfile -- sh -c 'exit 4'", 4, ""},
      {"run --timeout 5 -- sh -c 'exit 5'", 5, ""},
      {"ps -- -no-such-process-name", 0, nullptr},
      {"stat -- -f.conf", 0, nullptr},
      {"base64 --", 0, "\n"},
      {"get /tmp/c/kv.conf", 2, ""},
      {"set /tmp/c/kv.conf", 2, ""},
      {"set /tmp/c/kv.conf -r=1 -s=2", 0, ""},
      {"remove /tmp/c/kv.conf -r", 0, "1\n"},
      {"get /tmp/c/kv.conf -s", 0, "2\n"},
      {"section set /tmp/c/sections.conf -sect -k -v", 0, ""},
      {"section get /tmp/c/sections.conf -sect -k", 0, "-v\n"},
      {"section remove /tmp/c/sections.conf -sect -k", 0, ""},
      {"section remove /tmp/c/sections.conf -sect", 0, ""},
      {"lines set /tmp/c/notes.conf -x -y", 0, ""},
      {"lines replace /tmp/c/notes.conf -y -z", 0, ""},
      {"lines get /tmp/c/notes.conf -z", 0, "-z\n"},
      {"lines delete /tmp/c/notes.conf -z", 0, ""},
      {"db remove /tmp/c/store.db -k", 0, ""},
      {"db get /tmp/c/store.db -k", 1, ""},
      {"info set -- -K -v", 0, ""},
      {"info get -- -K", 0, "-v\n"},
      {"info remove -- -K", 0, ""},
      {"info get -K", 2, ""},
      {"codepage set -- system enu", 0, ""},
  };
  ASSERT_EQ(chdir("/tmp/c"), 0);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome r = quonctl(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.out != nullptr) {
      EXPECT_EQ(r.out, c.out);
    }
  }
  // After the first operand "--" is an operand: a misplaced one is a usage
  // error that says where it belongs, and nothing is written.
  const std::string kvBefore = quon_test::read_file(kKv);
  // So is an option after the operands, which says that options come first.
  const struct {
    const char *args, *hint;
  } late[] = {
      {"set /tmp/c/kv.conf OFFSET -- -5", "\"--\" ends the options only before the first operand"},
      {"get /tmp/c/kv.conf -- OFFSET", "\"--\" ends the options only before the first operand"},
      {"get /tmp/c/kv.conf name --json", "Options come before the operands: --json was taken for an operand"},
      {"set /tmp/c/kv.conf a b --quoted", "Options come before the operands: --quoted was taken"},
      {"section get /tmp/c/sections.conf lan ip --json", "--json was taken for an operand"},
  };
  for (const auto &c : late) {
    SCOPED_TRACE(c.args);
    const Outcome r = quonctl(c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.hint), std::string::npos) << r.err;
  }
  EXPECT_EQ(quon_test::read_file(kKv), kvBefore);
  EXPECT_EQ(quonctl("lock quoninfo --").err.find("\"--\" ends"), std::string::npos);  // lock's own separator
  // A signal that ends the command gives 128 + its number.
  EXPECT_EQ(quonctl("lock quoninfo -- sh -c 'kill -TERM $$'").status, 128 + 15);
  EXPECT_EQ(quonctl("lock --file /tmp/c/lockfile -- sh -c 'kill -KILL $$'").status, 128 + 9);
}

// keys lists exactly the keys get prints a value for; get tells a key that
// is missing from one whose deciding line has no value.
TEST_F(Contract, KeysListWhatGetFinds) {
  quon_test::write_file("/tmp/c/k.conf",
                        "bare\n[sect]\n=noval\nnone=\nnone=later\nempty=\"\"\nblank= \n sp = x \n#c=1\n;d=2\n"
                        "  #i=1\n\"q\"=2\nbare=3\nlast=1\nlast=\ncr=\r\n");
  EXPECT_EQ(quonctl("keys /tmp/c/k.conf").out, "empty\nblank\nsp\n#i\nq\nlast\ncr\n");
  const struct {
    const char *key;
    int status;
    const char *out;
    const char *err;  // part of standard error
  } gets[] = {
      {"empty", 0, "\n", ""},
      {"blank", 0, "\n", ""},
      {"sp", 0, "x\n", ""},
      {"#i", 0, "1\n", ""},
      {"q", 0, "2\n", ""},
      {"last", 0, "1\n", ""},
      {"cr", 0, "\n", ""},
      {"none", 1, "", "get /tmp/c/k.conf none: no value: the line of none ends at '=' (ERR_KEY_NOT_FOUND at "},
      {"noval", 1, "", "no value"},
      {"bare", 1, "", "no value: the line of bare has no '=' (ERR_KEY_NOT_FOUND at "},
      {"[sect]", 1, "", "has no '='"},
      {"#c", 1, "", "key not found"},
      {"c", 1, "", "key not found"},
      {"nothing", 1, "", "key not found"},
  };
  for (const auto &g : gets) {
    SCOPED_TRACE(g.key);
    const Outcome r = quonctl(std::string("get /tmp/c/k.conf '") + g.key + "'");
    EXPECT_EQ(r.status, g.status);
    EXPECT_EQ(r.out, g.out);
    EXPECT_NE(r.err.find(g.err), std::string::npos) << r.err;
  }
  EXPECT_NE(quonctl("get --last /tmp/c/k.conf last").err.find("no value"), std::string::npos);
}

// Matches a JSON document against the notation of the help texts:
// {"name":SHAPE,...literal members in order}, {KEY:SHAPE,...} (any number of
// members), [SHAPE,...] (any number of elements), and atoms: a placeholder
// word (strings: FILE KEY VALUE NAME TEXT PATH STORE SECTION LINE S;
// numbers: COUNT N ID NUMBER STATUS), a literal number, true, false, null,
// or alternatives joined by '|'.
const char kShapeChecker[] = R"PY(
import json, re, sys
STRINGS = {"FILE", "KEY", "VALUE", "NAME", "TEXT", "PATH", "STORE", "SECTION", "LINE", "S"}
NUMBERS = {"COUNT", "N", "ID", "NUMBER", "STATUS"}
toks = re.findall(r'"[^"]*"|\.\.\.|[{}\[\]:,]|[A-Za-z0-9_|-]+', sys.argv[1])
pos = 0
def peek(): return toks[pos] if pos < len(toks) else None
def take(t=None):
    global pos
    tok = toks[pos]; pos += 1
    if t is not None and tok != t: raise SystemExit("shape: expected %s, got %s" % (t, tok))
    return tok
def parse():
    t = peek()
    if t == "{":
        take("{"); members, rest = [], None
        while peek() != "}":
            name = take(); take(":"); shape = parse()
            if peek() == ",": take(",")
            if peek() == "...": take("..."); rest = shape
            elif name.startswith('"'): members.append((name[1:-1], shape))
            else: rest = shape
        take("}"); return ("obj", members, rest)
    if t == "[":
        take("["); el = parse(); take(","); take("..."); take("]"); return ("arr", el)
    return ("atom", take().split("|"))
def atom_ok(alts, v):
    for a in alts:
        if a in STRINGS and isinstance(v, str): return True
        if a in NUMBERS and isinstance(v, int) and not isinstance(v, bool): return True
        if a == "true" and v is True or a == "false" and v is False or a == "null" and v is None: return True
        if re.fullmatch(r"-?\d+", a) and isinstance(v, int) and not isinstance(v, bool) and v == int(a): return True
    return False
def check(shape, v, where):
    if shape[0] == "atom":
        if not atom_ok(shape[1], v): raise SystemExit("%s: %r is not %s" % (where, v, "|".join(shape[1])))
    elif shape[0] == "arr":
        if not isinstance(v, list): raise SystemExit("%s: not an array" % where)
        for i, e in enumerate(v): check(shape[1], e, "%s[%d]" % (where, i))
    else:
        if not isinstance(v, dict): raise SystemExit("%s: not an object" % where)
        names = [n for n, _ in shape[1]]
        got = list(v.keys())
        # Documented members come first, in order; only a KEY:SHAPE,... form has more.
        if (got != names) if shape[2] is None else (got[:len(names)] != names):
            raise SystemExit("%s: members %s, documented %s" % (where, got, names))
        for n, s in shape[1]:
            if n not in v: raise SystemExit("%s: no member %s" % (where, n))
            check(s, v[n], where + "." + n)
        for n in got:
            if n not in names: check(shape[2], v[n], where + "." + n)
shape = parse()
if pos != len(toks): raise SystemExit("shape: trailing " + " ".join(toks[pos:]))
check(shape, json.load(open(sys.argv[2], encoding="utf-8")), "$")
)PY";

// What the output's shape breaks, or "" when it matches.
std::string shape_problem(const std::string &shape, const std::string &doc) {
  quon_test::write_file("/tmp/contract.shape.py", kShapeChecker);
  quon_test::write_file("/tmp/contract.doc", doc);
  quon_test::write_file("/tmp/contract.shapearg", shape);
  const quonctl_test::Output r = quonctl_test::capture(
      "python3 /tmp/contract.shape.py \"$(cat /tmp/contract.shapearg)\" /tmp/contract.doc 2>&1");
  return r.status == 0 ? "" : r.out.empty() ? "checker failed" : r.out;
}

// A verb's help joined into one line, as the shapes are written (a shape
// may be broken across lines of the help).
std::string joined_help(const std::string &verb) {
  std::string help = quonctl("help " + verb).out, out;
  for (size_t i = 0; i < help.size(); ++i) {
    if (help[i] != '\n') {
      out += help[i];
      continue;
    }
    while (i + 1 < help.size() && help[i + 1] == ' ') ++i;
  }
  return out;
}

// Every form with JSON prints one valid document, invalid UTF-8 in the data
// included, of the shape its help (and so the manual page) describes; forms
// without JSON refuse --json.
TEST_F(Contract, JsonIsValidOfTheDocumentedShapeOrRefused) {
  const std::string sealed = quonctl("seal", false, "h\xc3\xa9 \xff").out;
  const struct {
    const char *args;
    std::string input;
    const char *shape;       // as the verb's help writes it
    const char *context = "";  // the words before it there, for a shape of one word
    int status = 0;
  } withJson[] = {
      {"keys --json /tmp/c/kv.conf", "", "[KEY,...]"},
      {"get --json /tmp/c/kv.conf bin", "", "{\"file\":FILE,\"key\":KEY,\"value\":VALUE}"},
      {"set --json /tmp/c/x.conf a=1 b=\"$(printf '\\377')\"", "", "{\"file\":FILE,\"set\":{KEY:VALUE,...}}"},
      {"set --json /tmp/c/x.conf a 2", "", "{\"file\":FILE,\"set\":{KEY:VALUE,...}}"},
      {"remove --json /tmp/c/kv.conf name", "", "{\"removed\":COUNT}"},
      {"section list --json /tmp/c/sections.conf", "", "[NAME,...]"},
      {"section get --json /tmp/c/sections.conf lan", "", "{KEY:VALUE,...}"},
      {"section get --json /tmp/c/sections.conf lan bad", "", "{\"section\":SECTION,\"key\":KEY,\"value\":VALUE}"},
      {"section get --json /tmp/c/sections.conf empty", "", "{KEY:VALUE,...}"},
      {"lines --json /tmp/c/kv.conf", "", "[LINE,...]"},
      {"lines get --json /tmp/c/kv.conf bin", "", "LINE", "get "},
      {"lines append --json /tmp/c/kv.conf more", "", "{\"changed\":COUNT}"},
      {"lines set --json /tmp/c/kv.conf more less", "", "{\"changed\":COUNT}"},
      {"db get --json /tmp/c/store.db k", "", "{\"store\":STORE,\"key\":KEY,\"value\":VALUE}"},
      {"db dump --json /tmp/c/store.db", "", "[{\"key\":KEY,\"value\":VALUE},...]"},
      {"db dump --json --all /tmp/c/store.db", "", "[{\"key\":KEY,\"value\":VALUE},...]"},
      {"info get --json K", "", "{\"key\":KEY,\"value\":VALUE,\"file\":PATH}"},
      {"info remove --json K", "", "{\"key\":KEY,\"removed\":COUNT}"},
      {"caps --json", "", "{\"flags\":{NAME:0|1,...},\"limits\":{NAME:NUMBER,...}}"},
      {"codepage --json", "", "{\"system\":ID,\"system-legacy\":ID,\"system-mac\":ID,\"media\":ID}"},
      {"codepage --list --json", "", "[{\"id\":ID,\"converter\":NAME,\"codepage\":NAME},...]"},
      {"seal --json", "secret\xff", "TEXT", "JSON: "},
      {"open --json", sealed, "TEXT", "JSON: "},
      {"base64 --json", "\xff\x00\x01", "TEXT", "JSON: "},
      {"ps --json", "",
       "[{\"pid\":N,\"ppid\":N,\"state\":S,\"uid\":N,\"euid\":N,\"gid\":N,\"egid\":N,\"name\":NAME},...]"},
      {"stat --json '/tmp/c/sl\xff\xfep'", "",
       "{\"path\":PATH,\"inode\":TEXT,\"mode\":TEXT,\"links\":TEXT,\"uid\":TEXT,\"gid\":TEXT,\"size\":TEXT,"
       "\"access\":TEXT,\"modify\":TEXT,\"change\":TEXT,\"create\":TEXT,\"attributes\":TEXT}"},
      {"ps --json sl", "",
       "[{\"pid\":N,\"ppid\":N,\"state\":S,\"uid\":N,\"euid\":N,\"gid\":N,\"egid\":N,\"name\":NAME},...]"},
      {"stat --json /tmp/c/kv.conf", "",
       "{\"path\":PATH,\"inode\":TEXT,\"mode\":TEXT,\"links\":TEXT,\"uid\":TEXT,\"gid\":TEXT,\"size\":TEXT,"
       "\"access\":TEXT,\"modify\":TEXT,\"change\":TEXT,\"create\":TEXT,\"attributes\":TEXT}"},
      {"run --json --timeout 5 -- true", "", "{\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS}"},
      {"run --json --timeout 5 --capture -- sh -c 'printf \"\\377\"; kill -9 $$'", "",
       "{\"program\":PATH,\"timedOut\":true|false,\"exit\":STATUS,\"signal\":N|null,\"stdout\":TEXT,"
       "\"stderr\":TEXT,\"stdoutBytes\":N,\"stderrBytes\":N}",
       "", 128 + 9},
  };
  quon_test::write_file("/etc/quoninfo.conf", "K=\"v\xfe\"\n");
  // A process and a path whose names are no UTF-8, for ps and stat.
  ASSERT_EQ(quonctl_test::sh("cp /bin/sleep '/tmp/c/sl\xff\xfep' && { '/tmp/c/sl\xff\xfep' 60 & echo $! >/tmp/c/pid; }"),
            0);
  const std::string sleeper = quon_test::read_file("/tmp/c/pid");
  for (const auto &c : withJson) {
    SCOPED_TRACE(c.args);
    const std::string verb = std::string(c.args).substr(0, std::string(c.args).find(' '));
    const std::string documented = std::string(c.context) + c.shape;
    EXPECT_NE(joined_help(verb).find(documented), std::string::npos) << "the help of " << verb << " lacks " << documented;
    const Outcome r = quonctl(c.args, false, c.input);
    EXPECT_EQ(r.status, c.status) << r.err;
    ASSERT_TRUE(valid_json(r.out)) << r.out;
    EXPECT_EQ(shape_problem(c.shape, r.out), "") << r.out;
    if (std::string(c.args) == "ps --json sl") {
      EXPECT_NE(r.out.find("\"name\":\"sl\\u00ff\\u00fep\""), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(quonctl_test::sh("kill " + sleeper), 0);
  for (const char *args : {"lock --json quoninfo -- true", "convert --json --from 0 --to 0",
                           "section set --json /tmp/c/sections.conf lan a b", "db set --json /tmp/c/store.db a b",
                           "db remove --json /tmp/c/store.db k", "base64 -d --json", "info set --json K v",
                           "codepage set --json media enu"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(quonctl(args).status, 2);
  }
}

}  // namespace
