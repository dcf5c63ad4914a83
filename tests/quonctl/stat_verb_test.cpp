// quonctl stat: the extended status record as printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {
using Result = quonctl_test::Output;
// The returned Output carries both the exit status and the printed text, and the test checks the
// two separately.
Result run(const std::string &args) { return quonctl_test::quonctl("stat " + args); }
}  // namespace

TEST(QuonctlStat, PrintsTheExtendedRecord) {
  quon_test::TempDir d;
  quon_test::write_file(d.file("Data.bin"), "12345");
  symlink("Data.bin", d.file("link").c_str());
  struct stat want;
  ASSERT_EQ(stat(d.file("Data.bin").c_str(), &want), 0);
  // Labels are padded to a twelve-character column, so "inode" is followed by seven spaces and
  // "size" by eight.
  const std::string inode = "inode       " + std::to_string(want.st_ino) + "\n";

  Result r = run(d.file("Data.bin"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(inode), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("size        5\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("create      "), std::string::npos) << r.out;

  // The same inode shows that data.BIN was resolved to Data.bin. Line for line the same path
  // without --caseless must fail, as checked at the end.
  r = run("--caseless " + d.file("data.BIN"));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(inode), std::string::npos) << r.out;

  r = run("--json --no-follow " + d.file("link"));
  EXPECT_EQ(r.status, 0);
  // 0120777 is the link type 0120000 plus permissions 0777. Had the link been followed, the type
  // would be that of a regular file, 0100000.
  EXPECT_NE(r.out.find("\"mode\":\"0120777\""), std::string::npos) << r.out;

  // A path that is not found gives 1, while a call with no path gives 2.
  EXPECT_EQ(run(d.file("data.BIN")).status, 1);
  EXPECT_EQ(run("").status, 2);
}
