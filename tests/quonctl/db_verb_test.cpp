// quonctl db: put, get, delete and dump of store records, failures and usage.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {
// The arguments pass through a shell, so callers quote them as on a command line and may use
// substitutions.
quonctl_test::Output run(const std::string &args) { return quonctl_test::quonctl(args); }
}  // namespace

TEST(QuonctlDb, PutGetDeleteAndDump) {
  quon_test::TempDir dir;
  const std::string store = dir.file("s.db");
  EXPECT_EQ(run("db set " + store + " share public").status, 0);
  // Unquoted, the # would start a shell comment and swallow the rest of the line.
  EXPECT_EQ(run("db set " + store + " '#hidden' x").status, 0);
  EXPECT_EQ(run("db set " + store + " tab \"$(printf 'a\\tb')\"").status, 0);
  // put and set do the same job, and writing an existing key replaces its value.
  EXPECT_EQ(run("db put " + store + " share private").status, 0);

  EXPECT_EQ(run("db get " + store + " share").out, "private\n");
  EXPECT_EQ(run("db get --json " + store + " tab").out,
            "{\"store\":\"" + store + "\",\"key\":\"tab\",\"value\":\"a\\tb\"}\n");
  // The plain dump leaves out the key that starts with #, and shows a tab within a value as \x09
  // because a real tab separates key from value.
  EXPECT_EQ(run("db dump " + store).out, "share\tprivate\ntab\ta\\x09b\n");
  EXPECT_EQ(run("db dump --all " + store).out, "#hidden\tx\nshare\tprivate\ntab\ta\\x09b\n");
  EXPECT_EQ(run("db dump --json " + store).out,
            "[{\"key\":\"share\",\"value\":\"private\"},{\"key\":\"tab\",\"value\":\"a\\tb\"}]\n");
  // The engine's own tool reads the same file.
  EXPECT_EQ(std::system(("db_dump185 -p " + store + " | grep -qx share").c_str()), 0);

  EXPECT_EQ(run("db remove " + store + " share").status, 0);
  EXPECT_EQ(run("db get " + store + " share").status, 1);
  // Deleting a key that is already gone fails with 1, as reading it does; del and remove are the
  // same command.
  EXPECT_EQ(run("db del " + store + " share").status, 1);
}

TEST(QuonctlDb, FailuresAndUsage) {
  quon_test::TempDir dir;
  // Status 1 means the store could not do what was asked, 2 that the command line was wrong.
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
