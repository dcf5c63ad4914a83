// quonctl info: look-ups with the model-file fallback, set and remove, capability list, code page.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>

#include "quon_test.hpp"
#include "quonctl_support.hpp"

namespace {
using quonctl_test::kQuonctl;
using quonctl_test::quonctl;
using quonctl_test::sh;
using Result = quonctl_test::Output;

class QuonctlInfo : public ::testing::Test {
 protected:
  // This runs before every test of the fixture. mkdir makes one level at a time, so the parent
  // comes first, and its result is ignored because the directories may exist already. The marker
  // files are removed so that none left by an earlier test carries over.
  void SetUp() override {
    mkdir("/run/zuzurar", 0755);
    mkdir("/run/zuzurar/lock", 0755);
    for (const char *m :
         {"/tmp/.dualhead", "/tmp/.not.dualhead", "/tmp/.systemdr.running", "/tmp/.systemdr.not.running"})
      unlink(m);
  }
};
}  // namespace

TEST_F(QuonctlInfo, GetFallsBackToTheModelFile) {
  // The key "both" has a different value in each file, so the answer tells which one was read: the
  // current file wins, --defaults skips it, and "model" is found only by falling back. These are
  // the real system paths, so the tests must be able to write there and cannot run side by side.
  quon_test::write_file("/etc.defaults/quoninfo.conf", "model=\"m1\"\nboth=\"factory\"\n");
  quon_test::write_file("/etc/quoninfo.conf", "both=\"current\"\nempty=\"\"\n");
  struct {
    std::string args;
    int status;
    std::string out;
  } cases[] = {
      {"info get both", 0, "current\n"},
      {"info get model", 0, "m1\n"},
      {"info get --defaults both", 0, "factory\n"},
      {"info get absent", 1, ""},
      {"info get --json both", 0, "{\"key\":\"both\",\"value\":\"current\",\"file\":\"/etc/quoninfo.conf\"}\n"},
      {"info get", 2, ""},
      {"info frob k", 2, ""},
  };
  for (const auto &c : cases) {
    Result r = quonctl(c.args);
    EXPECT_EQ(r.status, c.status) << c.args;
    // For usage errors only the status is compared.
    if (c.status != 2) {
      EXPECT_EQ(r.out, c.out) << c.args;
    }
  }
}

TEST_F(QuonctlInfo, SetAndRemoveChangeTheCurrentFile) {
  quon_test::write_file("/etc/quoninfo.conf", "a=\"1\"\n");
  EXPECT_EQ(quonctl("info set b 'two words'").status, 0);
  // A new key goes to the end and the existing line stays as it was.
  EXPECT_EQ(quon_test::read_file("/etc/quoninfo.conf"), "a=\"1\"\nb=\"two words\"\n");
  // The equals sign separates key from value in the file, so it cannot be part of a key.
  EXPECT_EQ(quonctl("info set 'bad=key' v").status, 2);
  EXPECT_EQ(quonctl("info remove a").status, 0);
  EXPECT_EQ(quon_test::read_file("/etc/quoninfo.conf"), "b=\"two words\"\n");
  // The key went with the first removal, so the second finds nothing and reports 1.
  EXPECT_EQ(quonctl("info remove a").status, 1);
  EXPECT_EQ(quonctl("info set b").status, 2);
}

// Every predicate is listed with its answer; the JSON form is checked with
// Python's own parser.
TEST_F(QuonctlInfo, CapsListsEveryPredicate) {
  quon_test::write_file("/etc.defaults/quoninfo.conf",
                        "supportraid=\"yes\"\nmaxdisks=\"8\"\nquonbios=\"hvcloud\"\n");
  // The current file is rewritten because keys left there by another test would win over the
  // defaults above.
  quon_test::write_file("/etc/quoninfo.conf", "");
  Result r = quonctl("caps");
  ASSERT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("SupportRAID                  1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("IsVPXM                       1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("SupportSAS                   0\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("MaxDisk                      8\n"), std::string::npos) << r.out;
  // The script pins the number of flags at 36 and the number that answer 1 at three. A new
  // predicate changes the first figure, and one that is true for this configuration changes the
  // second too.
  EXPECT_EQ(sh(kQuonctl + " caps --json | python3 -c 'import json,sys; d=json.load(sys.stdin); "
                          "f=d[\"flags\"]; sys.exit(0 if len(f)==36 and f[\"SupportRAID\"]==1 and "
                          "f[\"SupportSysRaidCustomization\"]==1 and sum(f.values())==3 and "
                          "d[\"limits\"][\"MaxDisk\"]==8 else 1)'"),
            0);
}

TEST_F(QuonctlInfo, CodePageShowAndSet) {
  quon_test::write_file("/etc/quoninfo.conf", "codepage=\"ger\"\n");
  Result r = quonctl("codepage");
  ASSERT_EQ(r.status, 0);
  // One language setting yields three pages, here 17, 4 and 37. The media page has a key of its
  // own, not yet set, and shows -1.
  EXPECT_EQ(r.out, "system         17\nsystem-legacy  4\nsystem-mac     37\nmedia          -1\n");
  EXPECT_EQ(quonctl("codepage set media JPN").status, 0);
  EXPECT_EQ(quonctl("codepage set media xyz").status, 1);
  EXPECT_EQ(quonctl("codepage set legacy enu").status, 2);
  // Only the JPN call left a trace: neither the unknown language nor the unknown target touched
  // the file.
  EXPECT_EQ(quon_test::read_file("/etc/quoninfo.conf"), "codepage=\"ger\"\ncodepage_mediaservice=\"JPN\"\n");
  EXPECT_EQ(quonctl("codepage --json").out,
            "{\"system\":17,\"system-legacy\":4,\"system-mac\":37,\"media\":11}\n");
}
