// quonctl lock: a command run under a named lock, the timeout.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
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
