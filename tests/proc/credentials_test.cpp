// The credential set-up before executing, with the maker's library present
// (a stand-in built by the tests) and absent. Built twice; the build says
// which machine it is.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <string>
#include <unistd.h>

#include "proc_test_util.hpp"
#include "quon_test.hpp"

using proc_test::script;
using quon_test::TempDir;

namespace {

// Ends the variable argument lists. A bare NULL may have the type int there, and the callee reads
// a pointer.
constexpr const char *kNone = nullptr;
constexpr bool kPresent = QUON_CREDENTIALS_PRESENT != 0;

// An absent log means the library was not called; each test removes it first so that no earlier
// calls remain.
std::string calls() {
  return quon_test::file_exists("/tmp/credentials.log") ? quon_test::read_file("/tmp/credentials.log") : "";
}

}  // namespace

TEST(Credentials, ExeclRunsOnlyWhatTheSetUpAllows) {
  TempDir dir;
  const std::string ran = dir.file("ran");
  const std::string allowed = script(dir.file("allowed.sh"), "touch " + ran + "; exit 3");
  const std::string refused = script(dir.file("refused.sh"), "touch " + ran + "; exit 3");
  unlink("/tmp/credentials.log");

  // With the library absent the flagged run must not start the program: the result is 255 and the
  // marker file is not made.
  EXPECT_EQ(QLIBCExecl(allowed.c_str(), PROC_EXEC_CREDENTIALS, kNone), kPresent ? 3 : 255);
  EXPECT_EQ(quon_test::file_exists(ran), kPresent);
  // Removed so that the next check can only see a marker made by the refused program.
  unlink(ran.c_str());

  EXPECT_EQ(QLIBCExecl(refused.c_str(), PROC_EXEC_CREDENTIALS, kNone), 255);
  EXPECT_FALSE(quon_test::file_exists(ran));

  // Without the flag the library is never asked.
  EXPECT_EQ(QLIBCExecl(refused.c_str(), 0, kNone), 3);
  EXPECT_EQ(calls(), kPresent ? allowed + " 1\n" + refused + " 1\n" : "");
  if (!kPresent) {
    EXPECT_TRUE(quon_test::log_contains("zedozovovevudaruzi.di.7"));
  }
}

TEST(Credentials, PipeChildRunsOnlyWhatTheSetUpAllows) {
  TempDir dir;
  const std::string allowed = script(dir.file("allowed.sh"), "echo hello");
  const std::string refused = script(dir.file("refused.sh"), "echo hello");
  unlink("/tmp/credentials.log");
  struct {
    const std::string *prog;
    const char *mode;
    const char *out;
    // The raw wait status: 127 << 8 is 32512, a child that exited with 127 without running the
    // program.
    int status;
  } cases[] = {
      {&allowed, "rp", kPresent ? "hello\n" : "", kPresent ? 0 : 127 << 8},
      {&refused, "rp", "", 127 << 8},
      {&refused, "r", "hello\n", 0},
  };
  for (const auto &c : cases) {
    FILE *fp = QLIBCPopen(c.prog->c_str(), c.mode, kNone);
    ASSERT_NE(fp, nullptr);
    std::string out;
    char buf[64];
    while (QLIBCFgets(buf, sizeof buf, fp)) out += buf;
    EXPECT_EQ(out, c.out) << *c.prog << " " << c.mode;
    EXPECT_EQ(QLIBCPclose(fp), c.status) << *c.prog << " " << c.mode;
  }
  // The plain "r" run adds no line, so only the two "rp" runs show.
  EXPECT_EQ(calls(), kPresent ? allowed + " 1\n" + refused + " 1\n" : "");
}
