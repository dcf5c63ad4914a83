// quonctl's section and key edits beside the tools their users know:
// crudini and git config as oracles where the behaviour is meant to be the
// same (same input, same exit status, same file bytes), and what quonctl
// adds: batch edits, the byte-order mark kept under parallel locked edits,
// --follow, shell output, standard input as FILE and as a value.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

using quon_test::read_file;
using quon_test::TempDir;
using quon_test::write_file;
using quonctl_test::capture;
using quonctl_test::kQuonctl;
using quonctl_test::Output;

namespace {

// The answer is read from the echoed status, because the exit status of the whole line is that of
// echo and would be 0 either way.
bool have(const char *tool) { return capture(std::string("command -v ") + tool + " >/dev/null 2>&1; echo $?").out == "0\n"; }

// Nothing is escaped, so the text must not contain a single quote itself. Quoting also keeps an
// empty string as an argument instead of letting it vanish from the command line.
std::string sq(const std::string &s) { return "'" + s + "'"; }

// The comment above [b] lies within the lines of [a], and the blank line before [c] within those
// of [b]. The edits below depend on where such lines end up when a key is added or a section
// removed.
const char kIni[] = "# top\n[a]\nx = 1\n# about b\n[b]\n# inside b\ny = 2\n\n[c]\nz = 3\n";

TEST(SectionPeers, SameBytesAndStatusAsCrudini) {
  if (!have("crudini")) GTEST_SKIP() << "crudini is not installed (scripts/deps)";
  TempDir dir;
  const std::string ours = dir.file("ours.ini"), theirs = dir.file("theirs.ini");
  // The same edit is spelled for both tools and run on separate copies of one text. No expected
  // result is written down: crudini's status and bytes are the expectation, for refused edits as
  // well.
  const struct {
    const char *before;
    const char *quonctl;  // arguments after "quonctl section", FILE standing for the file
    const char *crudini;  // arguments after "crudini"
    const char *input;    // standard input, or nullptr
  } cases[] = {
      {kIni, "set FILE a x 5", "--set FILE a x 5", nullptr},
      {kIni, "set FILE a w 6", "--set FILE a w 6", nullptr},
      {kIni, "set FILE c z 3", "--set FILE c z 3", nullptr},
      {kIni, "set --existing FILE zz k 1", "--set --existing FILE zz k 1", nullptr},
      {kIni, "set --existing FILE a nokey 1", "--set --existing FILE a nokey 1", nullptr},
      {kIni, "merge FILE", "--merge FILE", "[a]\nx = 9\nn = new\n[c]\nz=4\n"},
      {kIni, "merge --existing FILE", "--merge --existing FILE", "[a]\nx = 9\n[nope]\nk = 1\n"},
      {kIni, "remove FILE b", "--del FILE b", nullptr},
      {"[a]\nx = 1\n\n[b]\ny = 2\n\n# tail\n\n[c]\n", "remove FILE b", "--del FILE b", nullptr},
      {"[a]\nx = 1\n\n[b]\ny = 2\n\n\n", "remove FILE b", "--del FILE b", nullptr},
      {"top = 1\n[b]\ny = 2\n", "remove FILE ''", "--del FILE ''", nullptr},
      {kIni, "remove FILE a x", "--del FILE a x", nullptr},
      {"port = 80\n", "set FILE '' port 8080", "--set FILE '' port 8080", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.quonctl);
    write_file(ours, c.before);
    write_file(theirs, c.before);
    // Only the first FILE is replaced, in a copy of the arguments. Each entry must contain one,
    // because replace throws when the search finds nothing.
    auto with = [](std::string args, const std::string &file) {
      const size_t at = args.find("FILE");
      return args.replace(at, 4, file);
    };
    // With %s the text is data for printf and not its format. In a pipeline the shell returns the
    // last command's status, so what is compared below is the tool's own.
    const std::string in = c.input != nullptr ? "printf %s " + sq(c.input) + " | " : "";
    const int q = quonctl_test::sh(in + kQuonctl + " section " + with(c.quonctl, ours) + " 2>/dev/null");
    const int r = quonctl_test::sh(in + "crudini " + with(c.crudini, theirs) + " 2>/dev/null");
    EXPECT_EQ(q, r);
    EXPECT_EQ(read_file(ours), read_file(theirs));
  }
  // Reading: the same values and statuses, standard input as FILE included.
  write_file(ours, kIni);
  for (const char *args : {"FILE a x", "FILE b y", "FILE nope x", "FILE a nokey"}) {
    SCOPED_TRACE(args);
    std::string a = args;
    // The arguments start with FILE, so the four characters at position 0 are swapped for the path
    // here, and for a dash below to read the same bytes from standard input.
    a.replace(0, 4, ours);
    const Output q = capture(kQuonctl + " section get " + a + " 2>/dev/null");
    const Output r = capture("crudini --get " + a + " 2>/dev/null");
    EXPECT_EQ(q.status, r.status);
    EXPECT_EQ(q.out, r.out);
    std::string s = args;
    s.replace(0, 4, "-");
    EXPECT_EQ(capture("cat " + ours + " | " + kQuonctl + " section get " + s + " 2>/dev/null").out, r.out);
  }
}

TEST(SectionPeers, SameBytesAsGitConfig) {
  if (!have("git")) GTEST_SKIP() << "git is not installed";
  TempDir dir;
  const std::string ours = dir.file("ours.cfg"), theirs = dir.file("theirs.cfg");
  // Keys are indented with a tab, as git writes them. For the files to match, quonctl has to give
  // the new email key the same indentation as its neighbour.
  const std::string before = "[core]\n\tbare = false\n[user]\n\tname = Someone\n";
  write_file(ours, before);
  write_file(theirs, before);
  // One call sets both pairs where git needs two; only the final bytes have to agree.
  EXPECT_EQ(quonctl_test::sh(kQuonctl + " section set " + ours + " user name=Other email=o@x"), 0);
  EXPECT_EQ(quonctl_test::sh("git config -f " + theirs + " user.name Other && git config -f " + theirs +
                             " user.email o@x"),
            0);
  EXPECT_EQ(read_file(ours), read_file(theirs));
  const Output q = capture(kQuonctl + " section get " + ours + " user email");
  const Output g = capture("git config -f " + theirs + " --get user.email");
  EXPECT_EQ(q.out, g.out);
  // Both tools are asked for a key that is not there, and their statuses are compared with each
  // other, not with a fixed number.
  EXPECT_EQ(quonctl_test::sh(kQuonctl + " section get " + ours + " user nope 2>/dev/null"),
            quonctl_test::sh("git config -f " + theirs + " --get user.nope"));
}

TEST(SectionPeers, BatchSetIsOneAllOrNothingRewrite) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  write_file(f, kIni);
  // The inode number is kept so that a rewrite through a replacement file would be noticed even if
  // it put back the same bytes.
  struct stat before {};
  ASSERT_EQ(::stat(f.c_str(), &before), 0);
  // A refused pair: one line naming the reason, exit 2, nothing changed.
  const Output refused = capture(kQuonctl + " section set " + f + " a x=5 '[w=6' 2>&1");
  EXPECT_EQ(refused.status, 2);
  // The second pair splits into key [w and value 6, and a line starting with a bracket would open
  // a section. The valid x=5 before it must not land either, so x still reads 1 afterwards.
  EXPECT_EQ(refused.out, "quonctl section: cannot write [w: key would be read as a section head\n");
  EXPECT_EQ(read_file(f), kIni);
  struct stat after {};
  ASSERT_EQ(::stat(f.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  ASSERT_EQ(quonctl_test::sh(kQuonctl + " section set " + f + " a x=5 w=6"), 0);
  // The new key w goes directly after the last key of [a], ahead of the comment that introduces
  // [b].
  EXPECT_EQ(read_file(f), "# top\n[a]\nx = 5\nw = 6\n# about b\n[b]\n# inside b\ny = 2\n\n[c]\nz = 3\n");
  // A missing operand is named as missing.
  const struct {
    const char *args, *missing;
  } missing[] = {
      {"section set", "FILE SECTION KEY"}, {"section set FILE a", "KEY"}, {"section set FILE a x", "VALUE"},
      {"section remove FILE", "SECTION"},  {"section get --json FILE", "SECTION"}, {"section merge", "FILE"},
      {"get --json FILE", "KEY"},          {"set FILE", "KEY VALUE or KEY=VALUE"},  {"keys", "FILE"},
      {"lines add FILE", "PATTERN TEXT"},  {"info set k", "VALUE"},                 {"remove FILE", "KEY"},
  };
  for (const auto &c : missing) {
    std::string a = c.args;
    // Some entries stop before the file operand, so the replacement is made only where FILE
    // occurs.
    if (const size_t at = a.find("FILE"); at != std::string::npos) a.replace(at, 4, f);
    // The order of the redirections matters: standard error is first pointed at the pipe, then
    // standard output is discarded. The other way round, both would be lost.
    const Output r = capture(kQuonctl + " " + a + " 2>&1 >/dev/null");
    EXPECT_EQ(r.status, 2) << c.args;
    // The line break after the operands makes the match exact, so a message naming KEY alone does
    // not pass for one that should name KEY VALUE.
    EXPECT_NE(r.out.find(std::string("missing operand ") + c.missing + "\n"), std::string::npos) << c.args << ": " << r.out;
    EXPECT_EQ(r.out.find("taken for an operand"), std::string::npos) << c.args << ": " << r.out;
  }
}

TEST(SectionPeers, ParallelLockedEditsOfAMarkedFileAllLand) {
  TempDir dir;
  const std::string f = dir.file("bom.conf"), lock = dir.file("edit.lock");
  // The literal is split after the mark because a hex escape takes every hex digit that follows,
  // and the f of first would be read as part of it.
  write_file(f, "\xEF\xBB\xBF" "first=1\n[s]\na=1\n");
  // 8 editors x 25 keys, each edit under the same lock file, half of them
  // key/value edits and half section edits.
  std::string script;
  // Each editor is a background subshell, and $i is left for bash to expand. Even numbers write
  // keys such as k0_0 with plain set, odd ones write keys such as k1_0 into section s.
  for (int p = 0; p < 8; ++p) {
    script += "(for i in $(seq 0 24); do ";
    script += p % 2 == 0 ? kQuonctl + " set --lock-file " + lock + " " + f + " k" + std::to_string(p) + "_$i=v"
                         : kQuonctl + " section set --lock-file " + lock + " --timeout 30 " + f + " s k" +
                               std::to_string(p) + "_$i v";
    script += " || echo FAIL; done) &\n";
  }
  // Without the wait, bash could end while editors were still writing, and the file would be read
  // too early.
  script += "wait\n";
  write_file(dir.file("run.sh"), script);
  const Output r = capture("bash " + dir.file("run.sh") + " 2>&1");
  // A failed edit echoes FAIL and error messages are merged in, so empty output means that all 200
  // edits reported success.
  EXPECT_EQ(r.out, "");
  const std::string text = read_file(f);
  // Searching backwards from position 0 can match only at the very start, which makes this a test
  // of the prefix.
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF" "first=1\n", 0), 0u) << text.substr(0, 40);
  for (int p = 0; p < 8; ++p)
    for (int i = 0; i < 25; ++i) {
      // Two editors that read the same old file would overwrite each other's work, so a lost
      // update shows up here as a missing key.
      const std::string key = "k" + std::to_string(p) + "_" + std::to_string(i);
      const std::string args = p % 2 == 0 ? "get " + f + " " + key : "section get " + f + " s " + key;
      EXPECT_EQ(quonctl_test::quonctl(args).out, "v\n") << key;
    }
  EXPECT_EQ(quonctl_test::quonctl("get " + f + " first").out, "1\n");
  // An empty section name addresses the lines above the first section head. Finding first there
  // shows that the mark is not taken as part of the key.
  EXPECT_EQ(quonctl_test::quonctl("section get " + f + " '' first").out, "1\n");
  // Removing the first key reaches it behind the mark, which stays.
  EXPECT_EQ(quonctl_test::quonctl("remove " + f + " first").out, "1\n");
  // Section s now follows the mark directly, so the keys added by plain set did not land above the
  // first section head.
  EXPECT_EQ(read_file(f).rfind("\xEF\xBB\xBF" "[s]\n", 0), 0u);
  EXPECT_EQ(quonctl_test::quonctl("get " + f + " first").status, 1);
}

TEST(SectionPeers, ParallelLockedLineEditsAllLand) {
  TempDir dir;
  const std::string f = dir.file("lines.txt"), lock = dir.file("edit.lock");
  write_file(f, "head\nend\n");
  // 8 editors x 25 lines, each edit a whole-file rewrite under the same lock
  // file: every line lands once, none waits past its timeout.
  std::string script;
  // Even editors insert in front of the line end and odd ones behind the line head, so both
  // anchors must keep their places at the two edges of the file.
  for (int p = 0; p < 8; ++p) {
    script += "(for i in $(seq 0 24); do ";
    script += p % 2 == 0 ? kQuonctl + " lines add --lock-file " + lock + " --timeout 30 " + f + " end l" +
                               std::to_string(p) + "_$i"
                         : kQuonctl + " lines add --after --lock-file " + lock + " --timeout 30 " + f + " head l" +
                               std::to_string(p) + "_$i";
    script += " || echo FAIL; done) &\n";
  }
  script += "wait\n";
  write_file(dir.file("run.sh"), script);
  const Output r = capture("bash " + dir.file("run.sh") + " 2>&1");
  EXPECT_EQ(r.out, "");
  // A multiset keeps duplicates, so a line inserted twice is counted twice instead of being merged
  // into one.
  std::multiset<std::string> lines;
  const std::string text = read_file(f);
  for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.insert(text.substr(at, nl - at));
  // The two original lines plus 8 times 25 added ones make 202.
  EXPECT_EQ(lines.size(), 202u);
  EXPECT_EQ(text.rfind("head\n", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 4), "end\n");
  for (int p = 0; p < 8; ++p)
    for (int i = 0; i < 25; ++i)
      EXPECT_EQ(lines.count("l" + std::to_string(p) + "_" + std::to_string(i)), 1u) << p << "_" << i;
  // A lock held elsewhere past the timeout: the edit fails, the file stays.
  const Output held = capture(kQuonctl + " lock --file " + lock + " -- " + kQuonctl + " lines append --lock-file " +
                              lock + " --timeout 1 " + f + " late 2>&1");
  // The outer command holds the lock while it runs the inner edit, which therefore cannot get it
  // and gives up after 1 second. No background process or sleep is needed to arrange this, and the
  // inner status of 1 comes back through the outer command.
  EXPECT_EQ(held.status, 1) << held.out;
  EXPECT_NE(held.out.find("lock not taken"), std::string::npos) << held.out;
  EXPECT_EQ(read_file(f), text);
}

TEST(SectionPeers, RemovingAKeyKeepsTheByteOrderMark) {
  TempDir dir;
  const std::string f = dir.file("bom.ini");
  const std::string bom = "\xEF\xBB\xBF";
  // The first case removes a key that sits directly behind the mark. In the third, both sections
  // have a key a and only the one in t may go. The last two find nothing, return 1 and leave the
  // bytes alone.
  const struct {
    std::string before, section, key;
    int status;
    std::string after;
  } cases[] = {
      {bom + "first=1\nsecond=2\n[s]\na=1\n", "", "first", 0, bom + "second=2\n[s]\na=1\n"},
      {bom + "[s]\na=1\nb=2\n[t]\na=3\n", "s", "a", 0, bom + "[s]\nb=2\n[t]\na=3\n"},
      {bom + "[s]\na=1\n[t]\na=3\n", "t", "a", 0, bom + "[s]\na=1\n[t]\n"},
      {bom + "[s]\na=1\n", "s", "nokey", 1, bom + "[s]\na=1\n"},
      {bom + "[s]\na=1\n", "nope", "a", 1, bom + "[s]\na=1\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.section + " " + c.key);
    write_file(f, c.before);
    EXPECT_EQ(quonctl_test::sh(kQuonctl + " section remove " + f + " " + sq(c.section) + " " + c.key + " 2>/dev/null"),
              c.status);
    EXPECT_EQ(read_file(f), c.after);
    // Reading must fail in every case, whether the key was just removed or was not there to begin
    // with.
    EXPECT_EQ(quonctl_test::quonctl("section get " + f + " " + sq(c.section) + " " + c.key).status, 1);
  }
  // A missing file is refused, not created.
  EXPECT_EQ(quonctl_test::sh(kQuonctl + " section remove " + dir.file("none.ini") + " s a 2>/dev/null"), 1);
  EXPECT_NE(::access(dir.file("none.ini").c_str(), F_OK), 0);
}

TEST(SectionPeers, FollowEditsTheLinksTarget) {
  TempDir dir;
  const std::string target = dir.file("real.conf"), link = dir.file("link.conf");
  write_file(target, "k=1\n");
  // The link's text is relative, so it resolves from the directory of the link and not from where
  // quonctl is started.
  ASSERT_EQ(::symlink("real.conf", link.c_str()), 0);
  ASSERT_EQ(quonctl_test::sh(kQuonctl + " set --follow " + link + " k=2"), 0);
  EXPECT_EQ(read_file(target), "k=2\n");
  struct stat st {};
  // lstat looks at the link itself; stat would follow it and report a regular file whether or not
  // the link had survived.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(quonctl_test::sh(kQuonctl + " section set --follow " + link + " '' k 3"), 0);
  EXPECT_EQ(read_file(target), "k=3\n");
  // By default the link is replaced by a regular file; the target stays.
  ASSERT_EQ(quonctl_test::sh(kQuonctl + " set " + link + " k=4"), 0);
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(read_file(target), "k=3\n");
  // Another user's link in a world-writable sticky directory is not followed.
  const std::string shared = dir.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  // The mode is set by a separate chmod because the umask would take write bits away from the one
  // given to mkdir.
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::symlink(target.c_str(), (shared + "/trap").c_str()), 0);
  // lchown changes the owner of the link and not of its target. Giving a file to another user
  // needs privileges, so this step stops the test when it runs without them.
  ASSERT_EQ(::lchown((shared + "/trap").c_str(), 65534, 65534), 0);
  const Output r = capture(kQuonctl + " set --follow " + shared + "/trap k=5 2>&1");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERR_PERMISSION_DENIED"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(target), "k=3\n");
}

TEST(SectionPeers, ShellOutputEvaluatesToTheValues) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  // The value gathers what a shell would act on: both kinds of quote, a variable, a command
  // substitution, a backslash and the command separators. Evaluated, it must come back unchanged
  // and with nothing run.
  const std::string value = "it's $HOME `id` \"q\" \\ ;|&";
  write_file(f, "[s]\nplain = 1\nodd = " + value + "\nserver string = x\n");
  const Output r = capture(kQuonctl + " section get --format=sh " + f + " s 2>/dev/null");
  EXPECT_EQ(r.status, 1);  // "server string" is no shell name: reported, not printed
  EXPECT_EQ(r.out.find("server"), std::string::npos) << r.out;
  // The script evaluates quonctl's output in a real shell and prints the two variables without a
  // final line break, so the result is compared exactly.
  write_file(dir.file("eval.sh"), "eval \"$(" + kQuonctl + " section get --format=sh " + f +
                                      " s 2>/dev/null)\"; printf '%s|%s' \"$plain\" \"$odd\"\n");
  EXPECT_EQ(capture("sh " + dir.file("eval.sh")).out, "1|" + value);
  const Output err = capture(kQuonctl + " section get --format=sh " + f + " s 2>&1 >/dev/null");
  EXPECT_NE(err.out.find("'server string' is no shell name"), std::string::npos) << err.out;
  EXPECT_EQ(capture(kQuonctl + " get --format=sh " + dir.file("none") + " 'a b' 2>/dev/null").status, 1);
}

TEST(SectionPeers, ShellDumpEvaluatesToEachSectionsValues) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  const std::string odd = "it's $HOME `id` \"q\" \\ ;|& $(id) ''";
  // A variable is named section_key, or just the key above the first section head. Section a_b
  // with key c and section a with key b_c both give a_b_c: the first one keeps the name, and the
  // clash is reported with status 1.
  const struct {
    std::string text;
    int status;
    std::vector<std::vector<std::string>> vars;  // variable, section, key: the value section get prints
    std::vector<std::string> reported;           // on standard error
  } cases[] = {
      {"top=1\n[net]\nodd = " + odd + "\nip=1\n[Web]\nip=\n",
       0,
       {{"top", "", "top"}, {"net_odd", "net", "odd"}, {"net_ip", "net", "ip"}, {"Web_ip", "Web", "ip"}},
       {}},
      {"[net]\nserver string = x\nok=1\n[a b]\nk=1\n[c]\nk=2\n",
       1,
       {{"net_ok", "net", "ok"}, {"c_k", "c", "k"}},
       {"[net] key 'server string' gives 'net_server string', no shell name", "[a b] key 'k' gives 'a b_k'"}},
      {"[a_b]\nc=1\n[a]\nb_c=2\nd=3\n",
       1,
       {{"a_b_c", "a_b", "c"}, {"a_d", "a", "d"}},
       {"[a_b] key 'c' and [a] key 'b_c' both give 'a_b_c'"}},
      {"1st=x\n[s]\nk=1\n", 1, {{"s_k", "s", "k"}}, {"[] key '1st' is no shell name"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    write_file(f, c.text);
    const Output err = capture(kQuonctl + " section dump --format=sh " + f + " 2>&1 >/dev/null");
    EXPECT_EQ(err.status, c.status);
    for (const std::string &r : c.reported) EXPECT_NE(err.out.find(r), std::string::npos) << err.out;
    // Every line is one assignment; the shell sees exactly the variables named.
    const Output out = capture(kQuonctl + " section dump --format=sh " + f + " 2>/dev/null");
    // Counting line breaks catches assignments that should not be there, which the lookups below
    // would miss since they ask only for expected names.
    EXPECT_EQ(static_cast<size_t>(std::count(out.out.begin(), out.out.end(), '\n')), c.vars.size()) << out.out;
    std::string script = "eval \"$(" + kQuonctl + " section dump --format=sh " + f + " 2>/dev/null)\"\n";
    // The form with a dash gives UNSET only for a variable that does not exist. Web_ip, which is
    // set but empty, prints nothing, so the two cases stay apart.
    for (const auto &v : c.vars) script += "printf '%s|' \"${" + v[0] + "-UNSET}\"\n";
    write_file(dir.file("eval.sh"), script);
    std::string want;
    for (const auto &v : c.vars) {
      // The expected text comes from section get on the same file, so the dump is held to what a
      // single read returns. The line break that get adds is cut off before joining.
      const Output g = quonctl_test::quonctl("section get " + f + " " + sq(v[1]) + " " + sq(v[2]));
      ASSERT_EQ(g.status, 0) << v[0];
      want += g.out.substr(0, g.out.size() - 1) + "|";
    }
    EXPECT_EQ(capture("/bin/sh " + dir.file("eval.sh")).out, want);
  }
}

TEST(SectionPeers, DumpAndStandardInput) {
  TempDir dir;
  const std::string f = dir.file("s.ini");
  write_file(f, "top=1\n[z]\nb=2\na=1\n[a]\nk=\"v w\"\n[z]\nlater=1\n");
  // Section z appears twice and the dump shows only the first, without the key later. Pairs keep
  // the order of the file, b before a, and the quotes around v w are not part of the value.
  EXPECT_EQ(quonctl_test::quonctl("section dump --json " + f).out,
            "[{\"section\":\"\",\"pairs\":{\"top\":\"1\"}},{\"section\":\"z\",\"pairs\":{\"b\":\"2\",\"a\":\"1\"}},"
            "{\"section\":\"a\",\"pairs\":{\"k\":\"v w\"}}]\n");
  EXPECT_EQ(capture("cat " + f + " | " + kQuonctl + " section dump -").out, "top=1\n\n[z]\nb=2\na=1\n\n[a]\nk=v w\n");
  // Listing keys pays no regard to sections, so later is included here although the dump leaves it
  // out.
  EXPECT_EQ(capture("cat " + f + " | " + kQuonctl + " keys -").out, "top\nb\na\nk\nlater\n");
  // A value beyond the argument limit comes on standard input.
  const std::string big(200000, 'x');
  // The file ends in a line break that must not become part of the value: get adds one itself, so
  // a stored one would show up as a second.
  write_file(dir.file("big.txt"), big + "\n");
  ASSERT_EQ(quonctl_test::sh(kQuonctl + " section set --stdin-value " + f + " a big < " + dir.file("big.txt")), 0);
  // No k.conf has been written in this directory, so plain set has to create the file here, while
  // the section edit above changes an existing one.
  ASSERT_EQ(quonctl_test::sh(kQuonctl + " set --stdin-value " + dir.file("k.conf") + " big < " + dir.file("big.txt")), 0);
  EXPECT_EQ(quonctl_test::quonctl("section get " + f + " a big").out, big + "\n");
  EXPECT_EQ(quonctl_test::quonctl("get " + dir.file("k.conf") + " big").out, big + "\n");
}

}  // namespace
