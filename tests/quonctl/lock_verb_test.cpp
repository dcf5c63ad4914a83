// quonctl lock: a command run under a named lock or any file's lock, with
// flock(1)'s options.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
using quonctl_test::Output;
using quonctl_test::sh;

}  // namespace

TEST(QuonctlLock, RunsTheCommandUnderTheLock) {
  mkdir("/run/zuzurar/lock", 0755);
  const std::string lockFile = "/run/zuzurar/lock/lock_quoninfo";
  struct {
    std::string args;
    int want;
  } cases[] = {
      // flock(1) in the command sees the lock held by quonctl.
      {"lock quoninfo -- flock -n -x " + lockFile + " true", 1},
      {"lock --shared quoninfo -- flock -n -s " + lockFile + " true", 0},
      {"lock --shared quoninfo -- flock -n -x " + lockFile + " true", 1},
      {"lock pw,gr -- flock -n -x " + lockFile + " true", 0},  // other locks only
      {"lock quoninfo -- sh -c 'exit 7'", 7},
      {"lock quoninfo -- /no/such/program", 127},
      {"lock nosuchlock -- true", 2},
      {"lock quoninfo", 2},
      {"lock --timeout x quoninfo -- true", 2},
  };
  for (const auto &c : cases)
    EXPECT_EQ(sh(kQuonctl + " " + c.args + " 2>/dev/null"), c.want) << c.args;
  // Released afterwards.
  EXPECT_EQ(sh("flock -n -x " + lockFile + " true"), 0);
}

TEST(QuonctlLock, GivesUpAfterTheTimeout) {
  mkdir("/run/zuzurar/lock", 0755);
  const std::string lockFile = "/run/zuzurar/lock/lock_pw";
  EXPECT_EQ(sh("flock -x " + lockFile + " " + kQuonctl +
               " lock --timeout 0 pw -- true 2>/dev/null"),
            1);
}

// Any file as a lock, as flock(1) takes it: the command sees it held, its
// status comes back, a busy lock gives up after the timeout.
TEST(QuonctlLock, LocksAnyFile) {
  const std::string f = "/tmp/any.lock";
  struct {
    std::string args;
    int want;
  } cases[] = {
      {"lock --file " + f + " -- flock -n -x " + f + " true", 1},
      {"lock --file " + f + " --shared -- flock -n -s " + f + " true", 0},
      {"lock --shared --file " + f + " -- flock -n -x " + f + " true", 1},
      {"lock --file " + f + " -- sh -c 'exit 7'", 7},
      {"lock --file " + f + " sh -c 'exit 6'", 6},
      {"lock --file " + f + " -- sh -c 'kill -INT $$'", 128 + 2},
      {"lock --file " + f + " -- /no/such/program", 127},
      {"lock --file /tmp/no/such/dir/x.lock -- true", 1},
      {"lock --file " + f, 2},
      {"lock --file " + f + " --timeout -1 -- true", 2},
  };
  for (const auto &c : cases) EXPECT_EQ(sh(kQuonctl + " " + c.args + " 2>/dev/null"), c.want) << c.args;
  EXPECT_EQ(sh("flock -n -x " + f + " true"), 0);  // released
  EXPECT_EQ(sh("flock -x " + f + " " + kQuonctl + " lock --file " + f + " --timeout 0 -- true 2>/dev/null"), 1);
  // A link in the shared sticky /tmp is followed only when the caller (or
  // /tmp's owner) owns it.
  EXPECT_EQ(sh("ln -sf " + f + " /tmp/link.lock && " + kQuonctl + " lock --file /tmp/link.lock -- true 2>/dev/null"), 0);
  EXPECT_EQ(sh("chown -h 1000 /tmp/link.lock && " + kQuonctl + " lock --file /tmp/link.lock -- true 2>/dev/null"), 1);
}

// flock(1)'s options against flock(1) itself: the same words after the
// program name, the same exit status, while another process holds the lock
// (or not) as each case says.
TEST(QuonctlLock, AnswersAsFlockDoes) {
  const std::string f = "/tmp/oracle.lock", d = "/tmp/oracle.dir", missing = "/tmp/oracle.new";
  ASSERT_EQ(sh("rm -rf " + f + " " + d + " " + missing + " && mkdir " + d + " && : > " + f), 0);
  // Exit 0 when the command holds a descriptor of the lock, 1 when not.
  const std::string holdsF = "sh -c 'ls -l /proc/$$/fd | grep -q " + f + "'";
  const std::string holdsD = "sh -c 'ls -l /proc/$$/fd | grep -q " + d + "'";
  struct {
    const char *other;  // how another process holds the lock meanwhile: "", "-x", "-s"
    std::string opts, target, command;
  } cases[] = {
      {"", "", f, "true"},
      {"-x", "-n", f, "true"},
      {"-x", "-n -E 42", f, "true"},
      {"-x", "-E 0 -n", f, "true"},
      {"-s", "-n", f, "true"},
      {"-s", "-s -n", f, "true"},
      {"-s", "-xn", f, "true"},
      {"-s", "-sn", f, "true"},
      {"-x", "-w 0.3 -E 7", f, "true"},
      {"-x", "-w 0", f, "true"},
      {"-x", "--nonblock --conflict-exit-code 9", f, "true"},
      {"-x", "--nb --wait .2", f, "true"},
      {"", "-x --timeout 1", f, "true"},
      {"", "-s", f, "sh -c 'exit 3'"},
      {"", "", f, "sh -c 'kill -TERM $$'"},
      {"", "", f, holdsF},
      {"", "-o", f, holdsF},
      {"", "--close", f, holdsF},
      {"", "", d, holdsD},
      {"", "-o", d, holdsD},
      {"-x", "-n", d, "true"},
      {"-s", "-s -n", d, "true"},
      {"", "", missing, "true"},
      // flock(1) takes -c after the lock only.
      {"", "", f, "-c 'exit 5'"},
      {"", "-s", f, "--command 'test -n \"$HOME\"; exit 6'"},
      {"-x", "-n", f, "-c 'exit 5'"},
  };
  for (const auto &c : cases) {
    const auto line = [&](const std::string &tool) {
      std::string hold;
      if (*c.other != '\0') hold = "flock -o " + std::string(c.other) + " " + c.target + " sleep 3 & h=$!; sleep 0.2; ";
      return (c.target == missing ? "rm -f " + missing + "; " : std::string()) + hold + tool + " " + c.opts + " " + c.target + " " + c.command +
             " 2>/dev/null; rc=$?; " + (hold.empty() ? "" : "kill $h; wait $h; ") + "exit $rc";
    };
    const int want = sh(line("flock"));
    int got = -1;
    const double took = quon_test::seconds_of([&] { got = sh(line(kQuonctl + " lock")); });
    EXPECT_EQ(got, want) << line(kQuonctl + " lock");
    if (c.opts.find("-w 0.3") != std::string::npos) {
      // About the limit after the holder's 0.2 s start, not a whole second.
      EXPECT_GE(took, 0.2 + 0.28);
      EXPECT_LT(took, 0.2 + 0.9);
    }
  }
  struct stat st {};
  ASSERT_EQ(stat(missing.c_str(), &st), 0);  // created by the last run of its case
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

// What flock(1) does as well, beyond a table of exit codes: the descriptor
// form (the lock stays with the shell's descriptor), named locks held by the
// command too, a directory lock beside a named lock's own check.
TEST(QuonctlLock, DescriptorFormAndNamedLocksHeldByTheCommand) {
  const std::string f = "/tmp/fd.lock";
  // 9 stays open in the shell: locked by quonctl, seen by flock(1), released by -u.
  EXPECT_EQ(sh("exec 9>" + f + "; " + kQuonctl + " lock -n 9 || exit 10; flock -n " + f +
               " true && exit 11; " + kQuonctl + " lock -u 9 || exit 12; flock -n " + f + " true || exit 13"),
            0);
  EXPECT_EQ(sh("exec 9>" + f + "; flock -o -x " + f + " sleep 2 & h=$!; sleep 0.2; " + kQuonctl +
               " lock -n -E 4 9 2>/dev/null; rc=$?; kill $h; exit $rc"),
            4);
  EXPECT_EQ(sh(kQuonctl + " lock 99 2>/dev/null"), 1);            // not open
  EXPECT_EQ(sh(kQuonctl + " lock -u " + f + " true 2>/dev/null"), 2);  // -u wants FD alone

  mkdir("/run/zuzurar/lock", 0755);
  const std::string pw = "/run/zuzurar/lock/lock_pw";
  const std::string holds = " sh -c 'ls -l /proc/$$/fd | grep -q " + pw + "'";
  EXPECT_EQ(sh(kQuonctl + " lock pw" + holds), 0);
  EXPECT_EQ(sh(kQuonctl + " lock -o pw" + holds), 1);
  // The command's own child keeps the lock after quonctl is gone, as with flock(1).
  EXPECT_EQ(sh(kQuonctl + " lock pw sh -c 'sleep 1 & exit 0'; flock -n " + pw + " true"), 1);
  EXPECT_EQ(sh(kQuonctl + " lock -o pw sh -c 'sleep 1 & exit 0'; flock -n " + pw + " true"), 0);
  EXPECT_EQ(sh(kQuonctl + " lock " + f + " sh -c 'sleep 1 & exit 0'; flock -n " + f + " true"), 1);
  EXPECT_EQ(sh(kQuonctl + " lock -o " + f + " sh -c 'sleep 1 & exit 0'; flock -n " + f + " true"), 0);
  EXPECT_EQ(sh(kQuonctl + " lock -c 'exit 8' pw"), 8);
  EXPECT_EQ(sh(kQuonctl + " lock pw -c 'exit 8'"), 8);
  EXPECT_EQ(sh("flock -o -x " + pw + " sleep 2 & h=$!; sleep 0.2; " + kQuonctl +
               " lock -w 0.2 -E 5 pw true 2>/dev/null; rc=$?; kill $h; exit $rc"),
            5);
  EXPECT_EQ(sh(kQuonctl + " lock oracle.lock true 2>/dev/null"), 2);  // no '/': a lock name, unknown
  const Output names = quonctl_test::quonctl("lock --list");
  EXPECT_EQ(names.status, 0);
  EXPECT_EQ(names.out.rfind("quoninfo\npw\ngr\n", 0), 0u) << names.out;
  EXPECT_NE(names.out.find("\nsftp_currlog\n"), std::string::npos);
}

// A directory held with quonctl lock, exclusive or shared, never holds up
// the edits made in it: a store written and read there, and a key/value file
// edited under its own lock, finish while the directory stays locked.
TEST(QuonctlLock, ALockedDirectoryKeepsItsFilesEditable) {
  const std::string d = "/tmp/held.dir";
  ASSERT_EQ(sh("rm -rf " + d + " && mkdir " + d), 0);
  for (const char *kind : {"-x", "-s"}) {
    SCOPED_TRACE(kind);
    // Each edit gets 2 s while the directory stays locked for 8 (-o: the
    // lock ends with the killed quonctl, not with its sleeping child).
    const std::string edits = "timeout 2 " + kQuonctl + " db set " + d + "/s.db color blue && timeout 2 " +
                              kQuonctl + " db get " + d + "/s.db color >/dev/null && timeout 2 " + kQuonctl +
                              " set " + d + "/app.conf port 80";
    EXPECT_EQ(sh(kQuonctl + " lock -o " + kind + " " + d + " sleep 8 & h=$!; sleep 0.3; flock -n " + d +
                 " true && exit 9; " + edits + "; rc=$?; kill $h; wait $h; exit $rc"),
              0);
  }
}
