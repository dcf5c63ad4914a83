// Pipes to child programs.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/apparmor.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "proc_test_util.hpp"
#include "quon_test.hpp"

using quon_test::TempDir;
using quon_test::read_file;

namespace {

// Typed end marker for the variadic argument lists: a bare 0 could be passed as an int, which a
// callee reading a char pointer must not receive.
constexpr const char *kNone = nullptr;

// Reads until end of file in pieces of at most 255 characters, so a longer line arrives in parts
// and is joined again. Each piece is appended as a C string, which suits text without NUL bytes.
std::string drain(FILE *fp) {
  std::string out;
  char buf[256];
  while (QLIBCFgets(buf, sizeof buf, fp) != nullptr) out += buf;
  return out;
}

// Output of sh -c SCRIPT through a pipe of the given mode, and the close status.
std::pair<std::string, int> run_reading(const char *mode, const char *sh) {
  FILE *fp = QLIBCPopen("/bin/sh", mode, "-c", sh, kNone);
  // -2 differs from the -1 that QLIBCPclose gives on failure, so a failed open shows up as such in
  // a comparison.
  if (fp == nullptr) return {"<no pipe>", -2};
  std::string out = drain(fp);
  // Closing only after the drain lets the child finish writing; an earlier close could end it with
  // SIGPIPE and change the status.
  return {out, QLIBCPclose(fp)};
}

// For a pipe the link text contains its inode number, so the same text in another process means
// the same pipe. The zeroed buffer and the size less one keep the result terminated, since
// readlink adds no NUL.
std::string link_of(int fd) {
  char buf[128] = {};
  const std::string p = "/proc/self/fd/" + std::to_string(fd);
  if (readlink(p.c_str(), buf, sizeof buf - 1) < 0) return "";
  return buf;
}

}  // namespace

// The script writes one line to each stream and then the target of the shell's own standard input
// to standard output. With "rE" only "err" arrives, because the readlink line goes to standard
// output too.
TEST(Popen, ModeSelectsTheStreamsOnThePipe) {
  const char *prog = "echo out; echo err >&2; readlink /proc/$$/fd/0";
  struct {
    const char *mode;
    const char *want;
  } cases[] = {
      {"r", "out\n/dev/null\n"},
      {"rE", "err\n"},
      {"rB", "out\nerr\n/dev/null\n"},
      {"rEB", "out\nerr\n/dev/null\n"},  // the later letter wins
      {"rBE", "err\n"},
      {"er", "out\n/dev/null\n"},
      {"ra", "out\n/dev/null\n"},
  };
  for (const auto &c : cases) {
    auto [out, status] = run_reading(c.mode, prog);
    EXPECT_EQ(out, c.want) << c.mode;
    EXPECT_EQ(status, 0) << c.mode;
  }
}

TEST(Popen, WriteModeFeedsStandardInputOnly) {
  TempDir dir;
  const std::string out = dir.file("in");
  // $$ stays the main shell's id inside the command substitutions, so they report its streams and
  // not their own pipes. The final echo runs only once cat has met the end of its input.
  const std::string sh = "o=$(readlink /proc/$$/fd/1); e=$(readlink /proc/$$/fd/2); cat > " + out +
                         "; echo \"$o $e\" >> " + out;
  FILE *fp = QLIBCPopen("/bin/sh", "w", "-c", sh.c_str(), kNone);
  ASSERT_NE(fp, nullptr);
  ASSERT_GT(fputs("line one\nline two\n", fp), 0);
  // The close ends cat's input and waits for the shell, so the file is complete when it is read
  // next.
  EXPECT_EQ(QLIBCPclose(fp), 0);
  EXPECT_EQ(read_file(out), "line one\nline two\n/dev/null /dev/null\n");
}

TEST(Popen, BadModesAndArguments) {
  char *argv[] = {const_cast<char *>("true"), nullptr};
  // The mode needs exactly one of r and w, and an unknown letter spoils it: "E" and "eB" lack a
  // direction, "rq" has a stray letter.
  const char *modes[] = {"rw", "", "x", "wr", "rq", "E", "eB"};
  for (const char *m : modes) {
    // Clearing the recorded error first ties the code checked below to this one call.
    QLIBCErrSetEx(0, nullptr, 0);
    FILE *fp = QLIBCPopenv("/bin/true", m, argv);
    EXPECT_EQ(fp, nullptr) << m;
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER) << m;
  }
  EXPECT_EQ(QLIBCPopenv(nullptr, "r", argv), nullptr);
  EXPECT_EQ(QLIBCPopenv("/bin/true", nullptr, argv), nullptr);
  EXPECT_EQ(QLIBCPopenv("/bin/true", "r", nullptr), nullptr);
  EXPECT_EQ(QLIBCPclose(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(Popen, CloseOnExecFollowsTheELetter) {
  for (const char *mode : {"r", "re"}) {
    FILE *fp = QLIBCPopen("/bin/true", mode, kNone);
    ASSERT_NE(fp, nullptr);
    const int fl = fcntl(fileno(fp), F_GETFD);
    // The flag is expected exactly when the mode contains an 'e': clear for "r", set for "re".
    EXPECT_EQ((fl & FD_CLOEXEC) != 0, std::strchr(mode, 'e') != nullptr) << mode;
    EXPECT_EQ(QLIBCPclose(fp), 0);
  }
}

// A copy of the first pipe's write end in another child would keep cat waiting after the parent
// closed its own. The second shell therefore lists its descriptors while the first pipe is still
// open, and the first pipe's link text must not be among them.
TEST(Popen, ASecondChildHoldsNoOtherPipe) {
  TempDir dir;
  const std::string out = dir.file("cat");
  const std::string catCmd = "cat > " + out;
  FILE *first = QLIBCPopen("/bin/sh", "w", "-c", catCmd.c_str(), kNone);
  ASSERT_NE(first, nullptr);
  const std::string firstPipe = link_of(fileno(first));
  ASSERT_EQ(firstPipe.rfind("pipe:", 0), 0u);

  auto [fds, status] = run_reading("r", "ls -l /proc/$$/fd");
  EXPECT_EQ(status, 0);
  EXPECT_EQ(fds.find(firstPipe), std::string::npos) << fds;
  fputs("data\n", first);
  EXPECT_EQ(QLIBCPclose(first), 0);  // cat saw the end of its input
  EXPECT_EQ(read_file(out), "data\n");
}

// The close returns the raw wait status: exit code 1 is 1 << 8 = 256, and death by signal 9 is
// plain 9. A program that cannot be started still yields a stream; the failure appears at the
// close as exit code 127, 127 << 8 = 32512.
TEST(Pclose, StatusCases) {
  struct {
    const char *path;
    const char *arg;
    int want;
  } cases[] = {
      {"/bin/true", kNone, 0},
      {"/bin/false", kNone, 256},
      {"/nonexistent/program", kNone, 32512},
      {"/bin/sh", "kill -9 $$", 9},
  };
  for (const auto &c : cases) {
    FILE *fp = c.arg ? QLIBCPopen(c.path, "r", "-c", c.arg, kNone) : QLIBCPopen(c.path, "r", kNone);
    ASSERT_NE(fp, nullptr) << c.path;
    drain(fp);
    EXPECT_EQ(QLIBCPclose(fp), c.want) << c.path;
  }
}

TEST(Pclose, RefusesAStreamItDidNotOpen) {
  TempDir dir;
  FILE *f = fopen(dir.file("plain").c_str(), "w");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(QLIBCPclose(f), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_CLOSE_FAILED);
  // The refused close must leave the stream usable, so the write and the regular fclose still
  // succeed.
  EXPECT_GT(fputs("still open\n", f), 0);
  EXPECT_EQ(fclose(f), 0);
  EXPECT_EQ(read_file(dir.file("plain")), "still open\n");
}

TEST(Popen, UnconfinedLetterStillRunsTheProgram) {
  auto [out, status] = run_reading("ra", "cat /proc/$$/attr/current 2>/dev/null || echo none");
  EXPECT_EQ(status, 0);
  if (aa_is_enabled()) {
    EXPECT_EQ(out, "unconfined\n");
  } else {
    // Without AppArmor the text depends on the system, so only its presence is checked.
    EXPECT_FALSE(out.empty());
  }
}

TEST(Popen, ThreadsOpenAndCloseConcurrently) {
  const std::set<int> before = proc_test::open_fds();
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 25; ++i) {
        // Codes run from 0 to 6, and the same code is both printed and used as exit status, so a
        // mix-up of streams or children between threads shows. For t = 1 and i = 5 the code is 30
        // % 7 = 2, and the close must give 2 << 8 = 512.
        const std::string code = std::to_string((t * 25 + i) % 7);
        const std::string sh = "echo " + code + "; exit " + code;
        FILE *fp = QLIBCPopen("/bin/sh", "r", "-c", sh.c_str(), kNone);
        if (fp == nullptr) {
          ++bad;
          continue;
        }
        char buf[16] = {};
        const bool ok = QLIBCFgets(buf, sizeof buf, fp) != nullptr && buf == code + "\n";
        if (!ok || QLIBCPclose(fp) != std::stoi(code) << 8) ++bad;
      }
    });
  }
  for (auto &th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(proc_test::open_fds(), before);
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

TEST(Popen, ThousandRunsLeaveNothingBehind) {
  const std::set<int> before = proc_test::open_fds();
  const std::string action = proc_test::sigchld_action();
  for (int i = 0; i < 1000; ++i) {
    // Odd rounds read, even rounds write with close-on-exec, so both directions are covered by the
    // comparisons after the loop.
    FILE *fp = QLIBCPopen("/bin/true", i % 2 ? "r" : "we", kNone);
    ASSERT_NE(fp, nullptr);
    ASSERT_EQ(QLIBCPclose(fp), 0);
  }
  EXPECT_EQ(proc_test::open_fds(), before);
  EXPECT_TRUE(proc_test::zombie_children().empty());
  EXPECT_EQ(proc_test::sigchld_action(), action);
}

TEST(Wrappers, BadArgumentsLeaveErrnoAlone) {
  char buf[8];
  // An arbitrary marker: it must survive every refused call down to the last check of this test.
  errno = 1234;
  EXPECT_EQ(QLIBCRead(0, buf, 0), -1);
  EXPECT_EQ(errno, 1234);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  struct {
    ssize_t rc;
  } results[] = {{QLIBCRead(-1, buf, 1)}, {QLIBCRead(0, nullptr, 1)}, {QLIBCWrite(1, buf, 0)},
                 {QLIBCWrite(-1, buf, 1)}, {QLIBCWrite(1, nullptr, 1)}};
  for (const auto &r : results) EXPECT_EQ(r.rc, -1);
  EXPECT_EQ(QLIBCFgets(buf, 0, stdin), nullptr);
  EXPECT_EQ(QLIBCFgets(nullptr, 8, stdin), nullptr);
  EXPECT_EQ(QLIBCFgets(buf, 8, nullptr), nullptr);
  EXPECT_EQ(errno, 1234);
}

TEST(Wrappers, PassDataAndErrnoThrough) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  errno = 77;
  EXPECT_EQ(QLIBCWrite(p[1], "abc", 3), 3);
  char buf[8] = {};
  // Eight bytes are asked for and three are there: the short count is returned without waiting for
  // more.
  EXPECT_EQ(QLIBCRead(p[0], buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "abc");
  close(p[1]);
  EXPECT_EQ(QLIBCRead(p[0], buf, sizeof buf), 0);
  EXPECT_EQ(QLIBCRead(p[1], buf, sizeof buf), -1);  // closed: EBADF, not retried
  // The marker 77 survives even the failed read, so the wrapper keeps its EBADF out of the
  // caller's errno.
  EXPECT_EQ(errno, 77);
  close(p[0]);
}

namespace {
std::atomic<int> g_alarms{0};
void on_alarm(int) { ++g_alarms; }
}  // namespace

// A repeating timer interrupts a read that can never finish. The handler is installed before the
// timer starts, as an unhandled SIGALRM would end the test program, and the timer is stopped
// before the old action returns.
TEST(Wrappers, GiveUpAfterThreeInterruptions) {
  struct sigaction act {}, old {};
  act.sa_handler = on_alarm;  // no SA_RESTART: the read fails with EINTR
  sigemptyset(&act.sa_mask);
  sigaction(SIGALRM, &act, &old);
  int p[2];
  ASSERT_EQ(pipe(p), 0);  // the write end stays open: no data, no end
  // First tick after 20 ms, then every 20 ms; a single tick would leave a retried read blocked for
  // good.
  itimerval tv{{0, 20000}, {0, 20000}};
  setitimer(ITIMER_REAL, &tv, nullptr);
  g_alarms = 0;
  errno = 5;
  char buf[4];
  EXPECT_EQ(QLIBCRead(p[0], buf, sizeof buf), -1);
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  EXPECT_EQ(errno, 5);
  // At least three, as further ticks may arrive before the timer is off.
  EXPECT_GE(g_alarms.load(), 3);
  close(p[0]);
  close(p[1]);
}
