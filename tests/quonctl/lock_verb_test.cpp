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
