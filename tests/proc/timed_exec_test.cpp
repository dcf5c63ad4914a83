// Timed execution.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "proc_test_util.hpp"
#include "quon_test.hpp"

using proc_test::script;
using quon_test::TempDir;
using quon_test::read_file;

namespace {

// Ends the variable argument lists. It is a typed pointer because a plain 0 would be passed as an
// int, which need not have the size of a pointer. In a table row it also marks unused arguments:
// the list ends at the first one.
constexpr const char *kNone = nullptr;

// Uses the steady clock, so a change of the system time during a test cannot distort the measured
// time.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Does nothing; it only gives SIGCHLD an action that is neither the default nor ignoring.
void on_sigchld(int) {}

}  // namespace

TEST(TimedExec, ReturnsTheExitCodeWhenTheProgramEnds) {
  // A program that cannot be started gives 255 with no error set, just as if it had exited with
  // that status itself.
  struct {
    const char *prog;
    const char *a1, *a2;
    int want;
  } cases[] = {
      {"/bin/sh", "-c", "exit 7", 7},
      {"/bin/true", kNone, kNone, 0},
      {"/nonexistent/program", kNone, kNone, 255},
  };
  for (const auto &c : cases) {
    const auto t0 = std::chrono::steady_clock::now();
    // Zeroed first so that the check after the call shows the call itself set no error.
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCTimedExecWithEnv(30, c.prog, c.a1, c.a2, kNone), c.want) << c.prog;
    EXPECT_EQ(QLIBCErrGet(), 0);
    // Returned on the program's end, not at the limit (a generous bound).
    EXPECT_LT(seconds_since(t0), 20.0);
  }
  QLIBCErrSetEx(0, nullptr, 0);
  // Death by a signal leaves no exit code, so it is reported as -1 with an error.
  EXPECT_EQ(QLIBCTimedExecWithEnv(5, "/bin/sh", "-c", "kill -9 $$", kNone), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SYSTEM);
}

// Any limit, however large, is a limit the wait can be computed for: the
// call waits for the program's end and returns its code.
TEST(TimedExec, HugeLimitsWaitForTheProgram) {
  // The largest value, the top bit alone (negative if taken as signed), 2^40 seconds and the
  // largest signed 32-bit number. Adding any of the first two to the current time can overflow.
  for (unsigned long limit : {~0ul, (~0ul >> 1) + 1, 1ul << 40, 0x7FFFFFFFul}) {
    QLIBCErrSetEx(0, nullptr, 0);
    // The short sleep forces a real wait: a deadline that had wrapped into the past would end the
    // call as a timeout before the 7 arrives.
    EXPECT_EQ(QLIBCTimedExecWithEnv(limit, "/bin/sh", "-c", "sleep 0.2; exit 7", kNone), 7) << limit;
    EXPECT_EQ(QLIBCErrGet(), 0) << limit;
  }
}

TEST(TimedExec, TimeoutKillsAndReapsTheWholeGroup) {
  TempDir dir;
  const std::string out = dir.file("pids");
  // The program starts a grandchild of its own and ignores SIGTERM.
  const std::string prog = script(dir.file("stubborn.sh"),
                                  "trap '' TERM\nsleep 60 &\necho $$ $! > " + out + "\nwait");
  const auto t0 = std::chrono::steady_clock::now();
  QLIBCErrSetEx(0, nullptr, 0);
  // A timeout returns 0, the same as a successful program; only the error code tells the two
  // apart.
  EXPECT_EQ(QLIBCTimedExecWithEnv(1, prog.c_str(), kNone), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_TIMEOUT);
  EXPECT_GE(seconds_since(t0), 0.9);
  const std::string pids = read_file(out);
  // stoi stops at the blank, so this is the first id, the script's shell. The same number serves
  // below as the id of the group.
  const pid_t child = std::stoi(pids);
  EXPECT_TRUE(proc_test::zombie_children().empty());
  // Signal 0 still succeeds on a zombie, so this failure shows that the program was also waited
  // for.
  EXPECT_EQ(kill(child, 0), -1);  // reaped, not a zombie
  // The grandchild was in the same group and is gone too (init reaps it).
  bool gone = false;
  // Another process has to reap the grandchild, which may take a moment: up to 200 looks 10 ms
  // apart, about two seconds.
  for (int i = 0; i < 200 && !gone; ++i) {
    gone = !proc_test::group_alive(child);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(TimedExec, OtherChildrenDoNotEndTheLimit) {
  // A child of the caller that ends during the wait wakes it; the limit
  // must still hold for the program.
  pid_t other = fork();
  if (other == 0) {
    // Ends after 0.2 seconds, well inside the one-second limit.
    usleep(200000);
    _exit(0);
  }
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(QLIBCTimedExecWithEnv(1, "/bin/sleep", "30", kNone), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_TIMEOUT);
  EXPECT_LT(seconds_since(t0), 20.0);
  int st;
  // The caller's other child must still be there to wait for: the timed call may collect only its
  // own program.
  EXPECT_EQ(waitpid(other, &st, 0), other);
}

TEST(TimedExec, ArgumentChecks) {
  struct {
    unsigned long timeout;
    const char *prog;
    const char *logged;
  } cases[] = {
      {0, "/bin/true", "Invaild Argument (0 < ulSecTimeout)=[0]"},
      {1, nullptr, "Invaild Argument (((void *)0) != szfProg)=[0]"},
      {1, "", "Invaild Argument (0 != *szfProg)=[0]"},
  };
  for (const auto &c : cases) {
    // Emptied for each row, so a message from an earlier row cannot match.
    quon_test::clear_log();
    EXPECT_EQ(QLIBCTimedExecWithEnv(c.timeout, c.prog, kNone), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(quon_test::log_contains(c.logged)) << c.logged;
  }
}

TEST(TimedExec, ThirtyArgumentsPassMoreAreRefused) {
  TempDir dir;
  const std::string out = dir.file("n");
  const std::string prog = script(dir.file("count.sh"), "echo $# \"$1\" \"$30\" > " + out);
  const char *a[31];
  // Owns the texts that the pointers in a refer to, so it has to live as long as they are used.
  std::string names[31];
  for (int i = 0; i < 31; ++i) {
    names[i] = "a" + std::to_string(i + 1);
    a[i] = names[i].c_str();
  }
#define QUON_ARGS30                                                                                \
  a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],     \
      a[15], a[16], a[17], a[18], a[19], a[20], a[21], a[22], a[23], a[24], a[25], a[26], a[27],     \
      a[28], a[29]
  ASSERT_EQ(QLIBCTimedExecWithEnv(10, prog.c_str(), QUON_ARGS30, kNone), 0);
  EXPECT_EQ(read_file(out), "30 a1 a30\n");
  // Removes the first run's output; if the file exists after the refused call, the program was
  // started.
  unlink(out.c_str());
  EXPECT_EQ(QLIBCTimedExecWithEnv(10, prog.c_str(), QUON_ARGS30, a[30], kNone), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  EXPECT_FALSE(quon_test::file_exists(out));  // nothing ran
#undef QUON_ARGS30
}

TEST(TimedExec, KeepsTheEnvironmentRunsInRootWithNullStreams) {
  TempDir dir;
  const std::string out = dir.file("r");
  // The script reads the links of $$, its main shell, because inside $(...) standard output is a
  // pipe. Its last field puts the session id next to the shell's own id.
  const std::string prog = script(
      dir.file("env.sh"),
      "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2)\n"
      "echo \"$QUON_TIMED_VAR|$(pwd)|$a $b $c|$(ps -o sid= -p $$ | tr -d ' ')=$$\" > " + out);
  setenv("QUON_TIMED_VAR", "kept value", 1);
  ASSERT_EQ(QLIBCTimedExecWithEnv(10, prog.c_str(), kNone), 0);
  unsetenv("QUON_TIMED_VAR");
  const std::string r = read_file(out);
  const std::string sid = r.substr(r.rfind('|') + 1);
  EXPECT_EQ(r.substr(0, r.rfind('|') + 1), "kept value|/|/dev/null /dev/null /dev/null|");
  // Splits "123=123" plus newline at the sign; the 2 taken off accounts for the sign and the
  // newline. Equal halves mean the program leads its own session.
  EXPECT_EQ(sid.substr(0, sid.find('=')), sid.substr(sid.find('=') + 1, sid.size() - sid.find('=') - 2));
}

TEST(TimedExec, SigchldActionIsPutBack) {
  proc_test::SigchldGuard guard;
  // Under SA_NOCLDWAIT the kernel discards the status of ended children, so getting the 5 back
  // shows the action was replaced during the wait. Both the normal end and the timeout have to
  // restore it.
  for (int flags : {SA_NOCLDWAIT, 0, SA_NOCLDWAIT | SA_RESTART}) {
    proc_test::set_sigchld(on_sigchld, flags);
    const std::string before = proc_test::sigchld_action();
    EXPECT_EQ(QLIBCTimedExecWithEnv(10, "/bin/sh", "-c", "exit 5", kNone), 5) << flags;
    EXPECT_EQ(QLIBCTimedExecWithEnv(1, "/bin/sleep", "5", kNone), 0) << flags;
    EXPECT_EQ(proc_test::sigchld_action(), before);
  }
  // Ignored: the call's own handler stands in while it waits, so the real
  // status is still collected, and the ignoring action comes back.
  signal(SIGCHLD, SIG_IGN);
  const std::string ignoring = proc_test::sigchld_action();
  EXPECT_EQ(QLIBCTimedExecWithEnv(10, "/bin/sh", "-c", "exit 3", kNone), 3);
  EXPECT_EQ(proc_test::sigchld_action(), ignoring);
}

TEST(TimedExec, RepeatedCallsLeaveNoDescriptorZombieOrDisposition) {
  const std::set<int> before = proc_test::open_fds();
  const std::string actionBefore = proc_test::sigchld_action();
  // So many rounds turn even a small leak per call into a clear difference. Every tenth round
  // takes the failing path, 100 in all.
  for (int i = 0; i < 1000; ++i) {
    // Both ways of starting: spawned, and forked when the program cannot run.
    if (i % 10 == 9) {
      ASSERT_EQ(QLIBCTimedExecWithEnv(10, "/nonexistent/program", kNone), 255);
    } else {
      ASSERT_EQ(QLIBCTimedExecWithEnv(10, "/bin/true", kNone), 0);
    }
  }
  EXPECT_EQ(proc_test::open_fds(), before);
  EXPECT_TRUE(proc_test::zombie_children().empty());
  EXPECT_EQ(proc_test::sigchld_action(), actionBefore);
}
