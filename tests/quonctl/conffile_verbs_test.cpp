// quonctl's configuration-file verbs: keys, sections and lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

using quon_test::read_file;
using quon_test::write_file;

namespace {
using Result = quonctl_test::Output;
// The arguments are one string of shell words: tests single-quote values with spaces and write ''
// for an empty word. File paths are spliced in unquoted, so they must hold no spaces or shell
// characters.
Result run(const std::string &args) { return quonctl_test::quonctl(args); }
}  // namespace

TEST(QuonctlConfFiles, SetAndUnsetKeys) {
  quon_test::TempDir d;
  const std::string f = d.file("kv.conf");
  write_file(f, "a=1\nb=2\nb=3\n");
  // b has two lines here. Setting it rewrites the first and drops the second, so b=2, b=3 becomes
  // the single b=9 where b=2 stood.
  EXPECT_EQ(run("set " + f + " b 9").status, 0);
  EXPECT_EQ(run("set --quoted " + f + " c 'x y'").status, 0);
  EXPECT_EQ(read_file(f), "a=1\nb=9\nc=\"x y\"\n");
  Result r = run("remove " + f + " a");
  EXPECT_EQ(r.status, 0);
  // The output is the number of lines removed.
  EXPECT_EQ(r.out, "1\n");
  // The key is gone by now, which is a failure (1); a set without a value is a usage error (2).
  EXPECT_EQ(run("remove " + f + " a").status, 1);
  EXPECT_EQ(run("set " + f + " onlykey").status, 2);
}

TEST(QuonctlConfFiles, Sections) {
  quon_test::TempDir d;
  const std::string f = d.file("s.conf");
  write_file(f, "[lan]\nip=1.2.3.4\n[wan]\nip=5.6.7.8\n");
  EXPECT_EQ(run("section list " + f).out, "lan\nwan\n");
  EXPECT_EQ(run("section list --json " + f).out, "[\"lan\",\"wan\"]\n");
  EXPECT_EQ(run("section get " + f + " wan ip").out, "5.6.7.8\n");
  // Without a key, get prints the section's pairs, leaving out the header.
  EXPECT_EQ(run("section get " + f + " wan").out, "ip=5.6.7.8\n");
  EXPECT_EQ(run("section get " + f + " none").status, 1);
  EXPECT_EQ(run("section set " + f + " wan ip 9.9.9.9").status, 0);
  // A section that does not exist yet is created at the end of the file.
  EXPECT_EQ(run("section set " + f + " new k v").status, 0);
  EXPECT_EQ(read_file(f), "[lan]\nip=1.2.3.4\n[wan]\nip=9.9.9.9\n[new]\nk=v\n");
  // Without a key, remove takes the header along with the pairs.
  EXPECT_EQ(run("section remove " + f + " lan").status, 0);
  EXPECT_EQ(read_file(f), "[wan]\nip=9.9.9.9\n[new]\nk=v\n");
  EXPECT_EQ(run("section bogus " + f).status, 2);
}

TEST(QuonctlConfFiles, Lines) {
  quon_test::TempDir d;
  const std::string f = d.file("l.txt");
  write_file(f, "alpha\n#beta\ngamma\n");
  EXPECT_EQ(run("lines " + f).out, "alpha\n#beta\ngamma\n");
  EXPECT_EQ(run("lines --json " + f).out, "[\"alpha\",\"#beta\",\"gamma\"]\n");
  EXPECT_EQ(run("lines get --caseless " + f + " GAM").out, "gamma\n");
  // These edits build on one another and are checked once at the end. replace has to come last: it
  // turns each a into A, after which the patterns gamma and beta would no longer match in this
  // case-sensitive form. GAMMA holds no small a and stays as it is.
  EXPECT_EQ(run("lines add --after " + f + " alpha inserted").status, 0);
  EXPECT_EQ(run("lines append " + f + " last").status, 0);
  EXPECT_EQ(run("lines set " + f + " gamma GAMMA").status, 0);
  EXPECT_EQ(run("lines uncomment " + f + " beta").status, 0);
  EXPECT_EQ(run("lines replace " + f + " a A").status, 0);
  EXPECT_EQ(read_file(f), "AlphA\ninserted\nbetA\nGAMMA\nlAst\n");
  EXPECT_EQ(run("lines delete " + f + " GAMMA").status, 0);
  // The text is spelled betA because the replace above changed the line.
  EXPECT_EQ(run("lines remove " + f + " betA").status, 0);
  EXPECT_EQ(read_file(f), "AlphA\ninserted\nlAst\n");
  EXPECT_EQ(run("lines get " + f + " nothing").status, 1);
}

// Many keys in one rewrite; a refused pair leaves the file as it was.
TEST(QuonctlConfFiles, BatchSetIsOneRewrite) {
  quon_test::TempDir d;
  const std::string f = d.file("b.conf");
  write_file(f, "# c\na=old\nb=old\n");
  // b already has a line and keeps its place, while c and e are appended, so keys lists a, b, c, e
  // although the arguments name c before b. An empty value still counts as a value: get prints a
  // bare newline for e.
  EXPECT_EQ(run("set " + f + " a=1 c=3 b=' 2 ' e=").status, 0);
  EXPECT_EQ(run("get " + f + " a").out, "1\n");
  EXPECT_EQ(run("get " + f + " b").out, " 2 \n");
  EXPECT_EQ(run("get " + f + " c").out, "3\n");
  EXPECT_EQ(run("get " + f + " e").out, "\n");
  EXPECT_EQ(run("keys " + f).out, "a\nb\nc\ne\n");
  const std::string before = read_file(f);
  // Each refused call starts with a valid x=1, so a verb that wrote pairs as it went would leave x
  // behind. The refusals are a key starting with the comment sign, a key given twice and a word
  // without '='.
  EXPECT_EQ(run("set " + f + " x=1 '#y=2'").status, 2);
  EXPECT_EQ(run("set " + f + " x=1 x=2").status, 2);
  EXPECT_EQ(run("set " + f + " x=1 novalue").status, 2);
  EXPECT_EQ(read_file(f), before);
}

// Twenty editors at once, each under the lock file, each setting its own
// key: every key lands.
TEST(QuonctlConfFiles, ParallelSetsUnderALockFileAllLand) {
  quon_test::TempDir d;
  const std::string f = d.file("p.conf");
  write_file(f, "first=1\n");
  std::string cmd;
  // The trailing & starts each editor without waiting for the one before. The timeout lets editors
  // queue for the lock instead of giving up at once.
  for (int i = 0; i < 20; ++i)
    cmd += quonctl_test::kQuonctl + " set --lock-file " + d.file("p.lock") + " --timeout 30 " + f + " k" +
           std::to_string(i) + "=" + std::to_string(i) + " & ";
  // A bare wait returns 0 whatever the background jobs returned, so a failed set shows only in the
  // reads below.
  EXPECT_EQ(quonctl_test::sh(cmd + "wait"), 0);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(run("get " + f + " k" + std::to_string(i)).out, std::to_string(i) + "\n") << i;
  EXPECT_EQ(run("get " + f + " first").out, "1\n");
}

// Section edits change the one line they are about and leave the layout; a
// new key takes the indentation, spacing and quoting of the pair before it.
TEST(QuonctlConfFiles, SectionEditsKeepTheLayout) {
  quon_test::TempDir d;
  const std::string f = d.file("shares.conf");
  // The fixture mixes indentation by spaces and by tab, spaces after a closing quote, a blank line
  // between sections and a CRLF ending. No case edits [media], so its bytes must come back
  // unchanged each time.
  write_file(f, "top = 1\n[global]\n    workgroup = WORKGROUP\n    server string = \"Quon demo\"   \n\n"
                "[media]\n\tpath=/x\r\n");
  // The cases run in order on one file, each starting from the text the previous one left, so
  // moving or adding a row changes the expectations after it. An empty section name means the
  // pairs before the first header. The two refused edits repeat the text of the row above them.
  const struct {
    std::string args;
    int status;
    std::string file;  // the whole file afterwards
  } cases[] = {
      {"set " + f + " global workgroup CORP", 0,
       "top = 1\n[global]\n    workgroup = CORP\n    server string = \"Quon demo\"   \n\n[media]\n\tpath=/x\r\n"},
      {"set " + f + " global 'server string' ' two  words '", 0,
       "top = 1\n[global]\n    workgroup = CORP\n    server string = \" two  words \"   \n\n[media]\n\tpath=/x\r\n"},
      {"set " + f + " '' top 2", 0,
       "top = 2\n[global]\n    workgroup = CORP\n    server string = \" two  words \"   \n\n[media]\n\tpath=/x\r\n"},
      {"set " + f + " global 'log level' 1", 0,
       "top = 2\n[global]\n    workgroup = CORP\n    server string = \" two  words \"   \n    log level = \"1\"\n\n"
       "[media]\n\tpath=/x\r\n"},
      {"remove " + f + " global workgroup", 0,
       "top = 2\n[global]\n    server string = \" two  words \"   \n    log level = \"1\"\n\n[media]\n\tpath=/x\r\n"},
      {"set " + f + " global '[bad' v", 2,
       "top = 2\n[global]\n    server string = \" two  words \"   \n    log level = \"1\"\n\n[media]\n\tpath=/x\r\n"},
      {"remove " + f + " global nokey", 1,
       "top = 2\n[global]\n    server string = \" two  words \"   \n    log level = \"1\"\n\n[media]\n\tpath=/x\r\n"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.args);
    EXPECT_EQ(run("section " + c.args).status, c.status);
    EXPECT_EQ(read_file(f), c.file);
  }
  // Reading drops the quotes and the spaces around '=', but keeps the spaces inside the quotes.
  EXPECT_EQ(run("section get " + f + " global").out, "server string= two  words \nlog level=1\n");
  EXPECT_EQ(run("section get --json " + f + " global").out, "{\"server string\":\" two  words \",\"log level\":\"1\"}\n");
  EXPECT_EQ(run("section get " + f + " '' top").out, "2\n");
  // The line ends in CRLF, and the carriage return is not part of the value.
  EXPECT_EQ(run("section get " + f + " media path").out, "/x\n");
  EXPECT_EQ(run("section get " + f + " none").status, 1);
}

// A leading UTF-8 byte-order mark is no part of the first key: readers skip
// it without touching the file, editors keep it where it is.
TEST(QuonctlConfFiles, ByteOrderMarkIsSkipped) {
  quon_test::TempDir d;
  const std::string f = d.file("bom.conf");
  // A hex escape runs on over following hex digits. It ends before k, but a key starting with a to
  // f would be swallowed by \xBF.
  const std::string text = "\xEF\xBB\xBFk=v\n[s]\na=1\n";
  write_file(f, text);
  // args is a printf format whose one %s takes the file's path. keys looks through sections too,
  // so it lists a from [s] after k.
  const struct {
    const char *args;
    const char *out;
  } reads[] = {
      {"get %s k", "v\n"},
      {"keys %s", "k\na\n"},
      {"section get %s '' k", "v\n"},
      {"section list %s", "s\n"},
      {"lines get --prefix %s k=", "k=v\n"},
      {"lines %s", "k=v\n[s]\na=1\n"},
  };
  for (const auto &c : reads) {
    char args[512];
    std::snprintf(args, sizeof args, c.args, f.c_str());
    SCOPED_TRACE(args);
    const Result r = run(args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    // Comparing after each read, not once at the end, ties a changed file to the command that did
    // it.
    EXPECT_EQ(read_file(f), text);
  }
  EXPECT_EQ(run("set " + f + " k w").status, 0);
  // The mark stays where it was and is no part of the first key.
  EXPECT_EQ(read_file(f), "\xEF\xBB\xBFk=w\n[s]\na=1\n");
}
