// quonctl db: put, get, delete and dump of store records, failures and usage,
// parallel writers, locks around the store and other users' links.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {
// The arguments are one piece of shell text, so quotes and substitutions such as $(printf ...) in
// the tests below are worked out before quonctl sees its words.
quonctl_test::Output run(const std::string &args) { return quonctl_test::quonctl(args); }
}  // namespace

TEST(QuonctlDb, PutGetDeleteAndDump) {
  quon_test::TempDir dir;
  const std::string store = dir.file("s.db");
  EXPECT_EQ(run("db set " + store + " share public").status, 0);
  // Quoted, since a bare # would start a shell comment. The plain dump below leaves this key out
  // and only --all shows it.
  EXPECT_EQ(run("db set " + store + " '#hidden' x").status, 0);
  // The value holds a real tab. A dump line already uses a tab between key and value, so this one
  // comes out there as \x09, and in JSON as \t.
  EXPECT_EQ(run("db set " + store + " tab \"$(printf 'a\\tb')\"").status, 0);
  EXPECT_EQ(run("db put " + store + " share private").status, 0);

  EXPECT_EQ(run("db get " + store + " share").out, "private\n");
  EXPECT_EQ(run("db get --json " + store + " tab").out,
            "{\"store\":\"" + store + "\",\"key\":\"tab\",\"value\":\"a\\tb\"}\n");
  EXPECT_EQ(run("db dump " + store).out, "share\tprivate\ntab\ta\\x09b\n");
  EXPECT_EQ(run("db dump --all " + store).out, "#hidden\tx\nshare\tprivate\ntab\ta\\x09b\n");
  EXPECT_EQ(run("db dump --json " + store).out,
            "[{\"key\":\"share\",\"value\":\"private\"},{\"key\":\"tab\",\"value\":\"a\\tb\"}]\n");
  // The engine's own tool reads the same file.
  EXPECT_EQ(std::system(("db_dump185 -p " + store + " | grep -qx share").c_str()), 0);

  EXPECT_EQ(run("db remove " + store + " share").status, 0);
  EXPECT_EQ(run("db get " + store + " share").status, 1);
  EXPECT_EQ(run("db del " + store + " share").status, 1);
}

TEST(QuonctlDb, FailuresAndUsage) {
  quon_test::TempDir dir;
  // Status 1 means a well-formed command that failed, 2 a wrong command line: an empty value ''
  // gives 1, a value left out gives 2.
  struct {
    std::string args;
    int want;
  } cases[] = {
      {"db get " + dir.file("missing.db") + " k", 1},
      {"db dump " + dir.file("missing.db"), 1},
      {"db set " + dir.file("s.db") + " k ''", 1},  // empty values are refused
      {"db get", 2},
      {"db frob " + dir.file("s.db"), 2},
      {"db set " + dir.file("s.db") + " k", 2},
      {"db", 2},
  };
  for (const auto &c : cases) EXPECT_EQ(run(c.args).status, c.want) << c.args;
}

namespace {

// What a file looked like at one moment. A new inode shows a replaced file, a new mtime one
// rewritten in place, even when the bytes are the same.
struct Seen {
  ino_t ino = 0;
  long sec = 0, nsec = 0;
  std::string bytes;
  bool operator==(const Seen &o) const { return ino == o.ino && sec == o.sec && nsec == o.nsec && bytes == o.bytes; }
};

Seen seen(const std::string &path) {
  Seen s;
  struct stat st {};
  // When lstat fails the defaults stay, so two looks at a missing path compare equal.
  if (lstat(path.c_str(), &st) == 0) {
    s.ino = st.st_ino;
    s.sec = st.st_mtim.tv_sec;
    s.nsec = st.st_mtim.tv_nsec;
    s.bytes = quon_test::read_file(path);
  }
  return s;
}

size_t lines_of(const std::string &text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

// Eight shells setting 200 keys each into one store at once: every key lands.
TEST(QuonctlDb, ParallelSetsAndRemovesAllLand) {
  quon_test::TempDir dir;
  const std::string store = dir.file("p.db");
  // $w and $i are left for the shell. Keys run from w0-1 to w7-200, so no two writers share one,
  // and each failed set prints its own FAIL.
  const std::string loop = "for i in $(seq 200); do " + quonctl_test::kQuonctl + " db set " + store +
                           " w$w-$i v || echo FAIL; done";
  std::string cmd;
  // Each subshell runs in the background; the closing wait keeps the dump from being read before
  // all 8 * 200 = 1600 sets are done.
  for (int w = 0; w < 8; ++w) cmd += "(w=" + std::to_string(w) + "; " + loop + ") & ";
  cmd += "wait";
  const auto out = quonctl_test::capture(cmd);
  EXPECT_EQ(out.out.find("FAIL"), std::string::npos);
  EXPECT_EQ(lines_of(run("db dump " + store).out), 1600u);

  std::string rm;
  // Only the even numbers go, 100 for each writer, which leaves the 800 odd keys.
  for (int w = 0; w < 8; ++w)
    rm += "(for i in $(seq 2 2 200); do " + quonctl_test::kQuonctl + " db remove " + store + " w" +
          std::to_string(w) + "-$i || echo FAIL; done) & ";
  rm += "wait";
  EXPECT_EQ(quonctl_test::capture(rm).out.find("FAIL"), std::string::npos);
  EXPECT_EQ(lines_of(run("db dump " + store).out), 800u);
}

// The caller's own flock of the directory (and another user's shared one)
// does not hang a set; a remove of a missing key does not rewrite the store.
TEST(QuonctlDb, LocksAroundTheStoreAndRemovesThatChangeNothing) {
  quon_test::TempDir dir;
  // The holder below runs as uid 65534 and must still be able to open this directory.
  chmod(dir.path().c_str(), 0755);
  const std::string store = dir.file("s.db");
  ASSERT_EQ(run("db set " + store + " k v").status, 0);

  // The child writes a byte once it has the lock, so the sets below cannot run before the
  // directory is held.
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t holder = fork();
  if (holder == 0) {
    // The group goes first: after setuid the process may no longer change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(10);
    const int d = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    if (d < 0 || flock(d, LOCK_SH) != 0) _exit(11);
    (void)!write(ready[1], "r", 1);
    // The lock lasts as long as the descriptor, so the child stays alive until it is killed.
    pause();
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  // A set that hangs is ended by timeout with status 124, which fails the check instead of
  // stalling the test.
  EXPECT_EQ(quonctl_test::sh("timeout 20 flock -s " + dir.path() + " " + quonctl_test::kQuonctl + " db set " +
                             store + " k2 v2"),
            0);
  EXPECT_EQ(quonctl_test::sh("timeout 20 flock " + store + " " + quonctl_test::kQuonctl + " db set " + store +
                             " k3 v3"),
            0);
  // The holder's shared lock must be gone before quonctl asks for an exclusive one on the same
  // directory.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  close(ready[0]);
  close(ready[1]);
  // quonctl's own exclusive lock of the directory, and a shared one of the
  // store.
  EXPECT_EQ(quonctl_test::sh("timeout 20 " + quonctl_test::kQuonctl + " lock " + dir.path() + " " +
                             quonctl_test::kQuonctl + " db set " + store + " k4 v4"),
            0);
  EXPECT_EQ(quonctl_test::sh("timeout 20 " + quonctl_test::kQuonctl + " lock -s " + store + " " +
                             quonctl_test::kQuonctl + " db set " + store + " k5 v5"),
            0);
  EXPECT_EQ(run("db dump " + store).out, "k\tv\nk2\tv2\nk3\tv3\nk4\tv4\nk5\tv5\n");

  // Taken after the last set, so that any difference comes from the remove.
  const Seen before = seen(store);
  EXPECT_EQ(run("db remove " + store + " missing").status, 1);
  EXPECT_TRUE(seen(store) == before);
}

// Another user's link in /tmp to root's files: set and remove through it
// change neither a text file nor a store.
TEST(QuonctlDb, OtherUsersLinksInTmpAreNotFollowed) {
  const std::string text = "/etc/quonctl-db-trap.conf", store = "/etc/quonctl-db-trap.db", link = "/tmp/x";
  quon_test::write_file(text, "a=1\n");
  ASSERT_EQ(run("db set " + store + " k v").status, 0);
  for (const std::string *target : {&text, &store}) {
    // symlink fails on an existing name, so the link of the round before has to go.
    unlink(link.c_str());
    // Only the child gives up root; the link then belongs to uid 65534 while quonctl still runs as
    // the test's own user.
    const pid_t maker = fork();
    if (maker == 0) _exit(setgid(65534) == 0 && setuid(65534) == 0 && symlink(target->c_str(), link.c_str()) == 0 ? 0 : 1);
    int st = 0;
    waitpid(maker, &st, 0);
    ASSERT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    const Seen before = seen(*target);
    EXPECT_EQ(run("db set " + link + " k planted").status, 1) << *target;
    // The store does hold k, so there the failure comes from the link and not from a missing key.
    EXPECT_EQ(run("db remove " + link + " k").status, 1) << *target;
    EXPECT_TRUE(seen(*target) == before) << *target;
  }
  // unlink takes away the link itself, not its target. These paths lie outside any TempDir and are
  // removed by hand.
  unlink(link.c_str());
  unlink(text.c_str());
  unlink(store.c_str());
}
