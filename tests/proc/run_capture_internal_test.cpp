// Running a program with a time limit and captured output. Every case runs
// on both ways of starting and awaiting the child: the process-descriptor
// path of current kernels and the fork + waitpid-poll path of old ones
// (forced through the engine's switch).
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "proc/detail/run_capture.hpp"
#include "proc_test_util.hpp"
#include "quon_test.hpp"

using quon_test::TempDir;

namespace {

// What one run() call leaves behind. The two strings are owned copies, filled only when rc is 0,
// so after a failed call they stay empty whatever the buffers held.
struct Outcome {
  int rc = -1;
  int err = 0;    // recorded code when rc is -1
  // errno as it stood right after the call. run() zeroes it beforehand, so a non-zero value was
  // set during the call.
  int sysErrno = 0;
  QuonRunResult res{};
  std::string out, errText;
  double seconds = 0;
};

// Takes the arguments by value because the argv entries point straight into these strings, which
// must stay alive and unmoved until QUONProcRun returns. A buffer size of 0 passes a null pointer
// for that stream. A limit of 0 milliseconds means none.
Outcome run(std::vector<std::string> args, unsigned flags = 0, int msTimeout = 0, size_t cbOut = 4096,
        size_t cbErr = 4096, char *const *envp = nullptr) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Each buffer has one byte more than the size passed on, and all bytes start as 'X'. With cbOut
  // 11 the vector holds 12 bytes, and out[11] must still be 'X' after the call.
  std::vector<char> out(cbOut + 1, 'X'), err(cbErr + 1, 'X');
  Outcome r;
  // Clears the recorded code, so the one read after the call cannot be left over from an earlier
  // test.
  QLIBCErrSetEx(0, nullptr, 0);
  const auto t0 = std::chrono::steady_clock::now();
  errno = 0;
  r.rc = QUONProcRun(argv.data(), envp, flags, msTimeout, cbOut ? out.data() : nullptr, cbOut,
                     cbErr ? err.data() : nullptr, cbErr, &r.res);
  // Saved before anything else runs, since the calls below may change errno.
  r.sysErrno = errno;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.err = QLIBCErrGet();
  if (r.rc == 0) {
    // Skipped for size 0: no buffer was handed over, so the single byte here is still 'X' and the
    // NUL check would fail.
    if (cbOut) {
      // cbOut in the result counts the stored bytes without the NUL. For 100000 bytes into a
      // buffer of 11 it is 10, so out[10] must be the NUL.
      EXPECT_EQ(out[r.res.cbOut], '\0') << "output not NUL-terminated";
      EXPECT_EQ(out[cbOut], 'X') << "wrote past the output buffer";
    }
    if (cbErr) {
      EXPECT_EQ(err[r.res.cbErr], '\0');
      EXPECT_EQ(err[cbErr], 'X') << "wrote past the error buffer";
    }
    // Copies by length, not up to the first NUL, so output such as a, NUL, b keeps its three
    // bytes.
    r.out.assign(out.data(), r.res.cbOut);
    r.errText.assign(err.data(), r.res.cbErr);
  }
  return r;
}

// Written from a signal handler that may interrupt any thread, hence an atomic and not a plain
// int.
std::atomic<int> sigchldSeen{0};
void count_sigchld(int) { sigchldSeen++; }

// The bool parameter is the value of the engine's fallback switch, so each TEST_P below runs once
// per path. The switch is global to the process: a test that changes it midway must set it again
// itself.
class RunCapture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { quon::run::force_fallback = GetParam(); }
  // Runs after a failed ASSERT too, so the plain TEST cases further down do not inherit the forced
  // fallback.
  void TearDown() override { quon::run::force_fallback = false; }
  bool fallback() const { return GetParam(); }
};

}  // namespace

TEST_P(RunCapture, EndsAndOutputsAsTheProgramDid) {
  const std::string big(100000, 'z');
  // Buffer sizes include the NUL, while the totals count everything the program wrote. A size of 3
  // for "abc" therefore stores "ab" with a total of 3. The status column is an exit status or a
  // signal number, depending on the end column.
  struct Case {
    const char *name;
    std::vector<std::string> argv;
    unsigned flags;
    size_t cbOut, cbErr;
    int end, status;
    std::string out, err;
    size_t outTotal, errTotal;
  } cases[] = {
      {"exit status and both streams", {"/bin/sh", "-c", "printf hello; printf oops >&2; exit 3"}, 0, 64, 64,
       QUON_RUN_EXITED, 3, "hello", "oops", 5, 4},
      {"ended by a signal", {"/bin/sh", "-c", "printf x; kill -TERM $$"}, 0, 64, 64, QUON_RUN_SIGNALED, SIGTERM,
       "x", "", 1, 0},
      {"output beyond the buffer is counted, not stored",
       {"/bin/sh", "-c", "head -c 100000 /dev/zero | tr '\\0' z; printf abc >&2"}, 0, 11, 3, QUON_RUN_EXITED, 0,
       "zzzzzzzzzz", "ab", 100000, 3},
      {"a buffer of one byte keeps only the NUL", {"/bin/sh", "-c", "printf abc"}, 0, 1, 1, QUON_RUN_EXITED, 0, "",
       "", 3, 0},
      {"no buffers: everything is read and dropped", {"/bin/sh", "-c", "head -c 300000 /dev/zero; exit 4"}, 0, 0, 0,
       QUON_RUN_EXITED, 4, "", "", 300000, 0},
      {"bytes with NULs stay whole", {"/bin/sh", "-c", "printf 'a\\000b'"}, 0, 16, 16, QUON_RUN_EXITED, 0,
       std::string("a\0b", 3), "", 3, 0},
      {"merged streams in the order written", {"/bin/sh", "-c", "echo a; echo b >&2; echo c"},
       QUON_RUN_MERGE_STDERR, 64, 64, QUON_RUN_EXITED, 0, "a\nb\nc\n", "", 6, 0},
      {"standard input is /dev/null", {"/bin/cat"}, 0, 64, 64, QUON_RUN_EXITED, 0, "", "", 0, 0},
      {"PATH search", {"sh", "-c", "echo found"}, QUON_RUN_SEARCH_PATH, 64, 64, QUON_RUN_EXITED, 0, "found\n", "",
       6, 0},
      {"large output on both streams at once",
       {"/bin/sh", "-c", "head -c 200000 /dev/zero >&2 & head -c 200000 /dev/zero; wait"}, 0, 8, 8,
       QUON_RUN_EXITED, 0, std::string(7, '\0'), std::string(7, '\0'), 200000, 200000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The 20 s limit only keeps a hanging case from blocking the suite; no row expects a timeout.
    const Outcome r = run(c.argv, c.flags, 20000, c.cbOut, c.cbErr);
    // A failure here leaves the whole test, so the rows after it do not run. The fields below mean
    // something only when the call succeeded.
    ASSERT_EQ(r.rc, 0) << "error 0x" << std::hex << r.err;
    EXPECT_EQ(r.res.nEnd, c.end);
    EXPECT_EQ(r.res.nStatus, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.errText, c.err);
    EXPECT_EQ(r.res.cbOutTotal, c.outTotal);
    EXPECT_EQ(r.res.cbErrTotal, c.errTotal);
  }
}

// Covers both meanings of envp: an array replaces the environment, and a null pointer hands on the
// caller's.
TEST_P(RunCapture, EnvironmentIsTheOneGivenOrTheCallers) {
  char foo[] = "FOO=given";
  char *env[] = {foo, nullptr};
  Outcome r = run({"/bin/sh", "-c", "echo \"$FOO\""}, 0, 20000, 64, 64, env);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "given\n");
  setenv("FOO", "inherited", 1);
  r = run({"/bin/sh", "-c", "echo \"$FOO\""});
  // Removed before the assertions, so a failed check cannot leave FOO set for later tests.
  unsetenv("FOO");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "inherited\n");
}

// The shell prints the id of its background sleep, which lets the test follow a process that is
// not its own child. Output written before the limit must therefore still be delivered with a
// timeout result.
TEST_P(RunCapture, TimeoutKillsTheWholeGroupAndReapsTheChild) {
  // The child starts a descendant and waits; the limit kills both.
  const Outcome r = run({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, 0, 300);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.nEnd, QUON_RUN_TIMEOUT);
  // In this result a timeout carries status 0, not the signal that ended the child. The Ex variant
  // tested below reports both.
  EXPECT_EQ(r.res.nStatus, 0);
  EXPECT_LT(r.seconds, 30.0);  // far below the sleep: the limit ended it
  EXPECT_EQ(r.err, 0);         // a timeout is no failure of the call
  // The output is the number and a newline, and stoi stops at the newline. Empty output would make
  // it throw and fail the test.
  const pid_t grandchild = std::stoi(r.out);
  // Killed with its group: gone, or a zombie waiting for its new parent.
  bool gone = false;
  // The descendant's death is not awaited by the call, so it is polled for at most 500 times 10
  // ms, about 5 s.
  for (int i = 0; i < 500 && !gone; ++i) {
    const std::string stat = quon_test::file_exists("/proc/" + std::to_string(grandchild) + "/stat")
                                 ? quon_test::read_file("/proc/" + std::to_string(grandchild) + "/stat")
                                 : "";
    // In the stat line the state letter follows the parenthesis closing the command name, so ") Z
    // " marks a zombie. An empty string stands for a process with no stat file any more.
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "descendant " << grandchild << " survived the timeout";
  EXPECT_TRUE(proc_test::zombie_children().empty()) << "child left unreaped";
}

// End of file on the pipe cannot be the sign that the run is over, because the sleeping descendant
// keeps the write end open. No limit is set either, so a call that waited for end of file would
// take 60 s and break the 30 s bound.
TEST_P(RunCapture, DoesNotWaitForDescendantsThatKeepTheOutputOpen) {
  // The child exits at once; its descendant holds the output pipe for 60 s.
  const Outcome r = run({"/bin/sh", "-c", "sleep 60 & echo $!; exit 5"});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.nEnd, QUON_RUN_EXITED);
  EXPECT_EQ(r.res.nStatus, 5);
  EXPECT_LT(r.seconds, 30.0);
  // The descendant outlives the call here, so the test ends it instead of leaving it to sleep out
  // its time.
  kill(std::stoi(r.out), SIGKILL);
}

TEST_P(RunCapture, ChildHoldsOnlyTheStandardDescriptors) {
  // A descriptor of the caller without close-on-exec, as a careless caller
  // leaves one.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // dup2 clears close-on-exec on the copy, so 57 would reach the child unless the call closes it.
  // The number is well away from 0 to 2 and would stand out in the listing.
  ASSERT_EQ(dup2(fd, 57), 57);
  // ls lists the shell's descriptors, not its own.
  const Outcome r = run({"/bin/sh", "-c", "ls /proc/$$/fd"});
  close(57);
  close(fd);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "0\n1\n2\n");
  // And nothing of the call stays open in the caller.
  EXPECT_EQ(proc_test::open_fds().count(57), 0u);
}

// Ignored signals and the blocked mask both survive an exec. Without a reset in the child, the
// shell's kill would have no effect, it would go on to exit 0, and the end would read as exited
// instead of signaled.
TEST_P(RunCapture, ChildStartsWithDefaultSignalsWhateverTheCallerSet) {
  struct sigaction ign {}, oldTerm {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ign, &oldTerm);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  // The mask belongs to the calling thread, and a new child starts with the mask of the thread
  // that created it. This covers blocking, while SIGTERM above covers ignoring.
  pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
  const Outcome term = run({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
  const Outcome usr = run({"/bin/sh", "-c", "kill -USR1 $$; exit 0"});
  // Mask and action go back before the first ASSERT, which could otherwise leave the test with
  // SIGTERM still ignored.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  ASSERT_EQ(term.rc, 0);
  EXPECT_EQ(term.res.nEnd, QUON_RUN_SIGNALED);
  EXPECT_EQ(term.res.nStatus, SIGTERM);
  ASSERT_EQ(usr.rc, 0);
  EXPECT_EQ(usr.res.nEnd, QUON_RUN_SIGNALED);
  EXPECT_EQ(usr.res.nStatus, SIGUSR1);
  // The caller's own state is as it was.
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, oldTerm.sa_handler);
}

// Whether this kernel keeps the wait status of a reaped process for its
// process descriptor: probed on a child the kernel reaps itself.
bool kernel_keeps_status_for_pidfd() {
  // Must come before the change below: it saves the current action and restores it on return.
  proc_test::SigchldGuard guard;
  proc_test::set_sigchld(SIG_IGN, 0);
  // The probe has to take the descriptor path whatever the current parameter is. The switch stays
  // false afterwards, so a caller testing the fallback must set it again.
  quon::run::force_fallback = false;
  char sh[] = "/bin/sh", c[] = "-c", body[] = "exit 0";
  char *argv[] = {sh, c, body, nullptr};
  QuonRunResult res{};
  // With SIGCHLD ignored the kernel reaps the child itself and an ordinary wait finds nothing, so
  // success means the status came through the descriptor.
  return QUONProcRun(argv, nullptr, 0, 20000, nullptr, 0, nullptr, 0, &res) == 0;
}

// The handler is installed without SA_RESTART, so the child's end may interrupt a blocking system
// call with EINTR. The run must still return the status, 9.
TEST_P(RunCapture, LeavesTheCallersSigchldAloneAndItsHandlerSeesTheChild) {
  proc_test::SigchldGuard guard;
  proc_test::set_sigchld(count_sigchld, 0);
  const std::string installed = proc_test::sigchld_action();
  sigchldSeen = 0;
  const Outcome r = run({"/bin/sh", "-c", "exit 9"});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.nStatus, 9);
  EXPECT_EQ(proc_test::sigchld_action(), installed);
  // The handler need not have run by the time the call returns, so this waits up to 200 times 5
  // ms, about 1 s.
  for (int i = 0; i < 200 && sigchldSeen == 0; ++i) usleep(5000);
  EXPECT_GT(sigchldSeen.load(), 0);
}

// When SIGCHLD is ignored the child leaves no status for waitpid. The expected result thus depends
// on the path and on what the kernel supports, which is probed first.
TEST_P(RunCapture, IgnoredSigchldLosesTheStatusOnlyWithoutTheDescriptor) {
  const bool kept = kernel_keeps_status_for_pidfd();
  // Needed because the probe has just switched the fallback off.
  quon::run::force_fallback = GetParam();
  proc_test::SigchldGuard guard;
  proc_test::set_sigchld(SIG_IGN, 0);
  for (const char *body : {"exit 6", "sleep 0.2; exit 6"}) {  // ended before or after the wait began
    SCOPED_TRACE(body);
    const Outcome r = run({"/bin/sh", "-c", body});
    // waitpid has no child left to report, so the call fails with ECHILD instead of making up a
    // status.
    if (fallback() || !kept) {
      EXPECT_EQ(r.rc, -1);
      EXPECT_EQ(r.err, ERR_SYSTEM);
      EXPECT_EQ(r.sysErrno, ECHILD);
    } else {
      ASSERT_EQ(r.rc, 0);
      EXPECT_EQ(r.res.nEnd, QUON_RUN_EXITED);
      EXPECT_EQ(r.res.nStatus, 6);
    }
  }
  // A timeout too: the group is killed and the end read back.
  const Outcome t = run({"/bin/sh", "-c", "sleep 60"}, 0, 200);
  // Reaching the limit does not rescue the fallback path: it still has to collect the child's end,
  // and that is gone.
  if (fallback() || !kept) {
    EXPECT_EQ(t.rc, -1);
  } else {
    ASSERT_EQ(t.rc, 0);
    EXPECT_EQ(t.res.nEnd, QUON_RUN_TIMEOUT);
  }
}

TEST_P(RunCapture, ProgramsThatCannotRunFailWithTheReason) {
  TempDir dir;
  const std::string noexec = dir.file("noexec");
  quon_test::write_file(noexec, "#!/bin/sh\nexit 0\n");
  // No execute bit at all, so the exec is refused with EACCES even for root.
  chmod(noexec.c_str(), 0644);
  const std::string garbage = dir.file("garbage");
  // Seven bytes: the ELF magic and three more, far too short for a header, so the kernel answers
  // ENOEXEC. The literal is split because the E would otherwise be read as part of the hex escape.
  quon_test::write_file(garbage, std::string("\x7f" "ELF\x01\x02\x03", 7));
  chmod(garbage.c_str(), 0755);
  struct {
    std::vector<std::string> argv;
    unsigned flags;
    int code, sysErrno;
  } cases[] = {
      {{"/nonexistent/program"}, 0, ERR_NO_SUCH_FILE, ENOENT},
      {{"sh"}, 0, ERR_NO_SUCH_FILE, ENOENT},  // no search without the flag: ./sh
      {{"no-such-program-here"}, QUON_RUN_SEARCH_PATH, ERR_NO_SUCH_FILE, ENOENT},
      {{noexec}, 0, ERR_PERMISSION_DENIED, EACCES},
      {{garbage}, 0, ERR_SYSTEM, ENOEXEC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.argv[0]);
    const Outcome r = run(c.argv, c.flags);
    EXPECT_EQ(r.rc, -1);
    EXPECT_EQ(r.err, c.code);
    // The exec's own errno has to reach the caller, next to the library code derived from it.
    EXPECT_EQ(r.sysErrno, c.sysErrno);
  }
  // A child that was created but could not run its program must have been reaped as well.
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

// Eight overlapping runs, each echoing its own index. Output that crossed between pipes would put
// the wrong number into a slot.
TEST_P(RunCapture, ThreadsRunAtOnceEachWithItsOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  // Starts at -2, a value distinct from both success and the -1 of a failed call, so a slot never
  // written can be told apart.
  std::vector<int> rc(8, -2);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      // Each thread writes only its own slots of got and rc. Both vectors have their full size
      // before the threads start, so no lock is needed.
      const std::string n = std::to_string(i);
      std::vector<std::string> args = {"/bin/sh", "-c", "sleep 0.1; echo " + n};
      std::vector<char *> argv;
      for (auto &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      char out[64];
      QuonRunResult res{};
      rc[i] = QUONProcRun(argv.data(), nullptr, 0, 20000, out, sizeof out, nullptr, 0, &res);
      got[i].assign(out, res.cbOut);
    });
  for (auto &t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rc[i], 0);
    EXPECT_EQ(got[i], std::to_string(i) + "\n");
  }
}

namespace {

struct ExOutcome {
  int rc = -1;
  int err = 0;
  QuonRunExResult res{};
  std::string out;
  double seconds = 0;
};

// Takes the options by value and fills in the size and output fields itself, so callers set only
// limit, signal, delay and flags. cbSize must be set in both structures before the call, since a
// wrong size is refused.
ExOutcome run_ex(std::vector<std::string> args, QuonRunOptions o) {
  std::vector<char *> argv;
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char out[256];
  o.cbSize = sizeof o;
  o.pOut = out;
  o.cbOut = sizeof out;
  ExOutcome r;
  r.res.cbSize = sizeof r.res;
  QLIBCErrSetEx(0, nullptr, 0);
  const auto t0 = std::chrono::steady_clock::now();
  r.rc = QUONProcRunEx(argv.data(), &o, &r.res);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.err = QLIBCErrGet();
  if (r.rc == 0) r.out.assign(out, r.res.cbOut);
  return r;
}

}  // namespace

// The limit's signal, the delay to SIGKILL and what the result then says.
TEST_P(RunCapture, ExSignalsAtTheLimitThenKillsAfterTheDelay) {
  TempDir dir;
  const std::string handled = dir.file("handled");
  // end says why the run was over, childEnd and status how the child itself finished, and killed
  // whether SIGKILL was used. Ignoring TERM with limit 0.2 and delay 0.3 brings SIGKILL after
  // about 0.5 s: timeout, signaled, SIGKILL, 1. Signal 0 selects TERM, and a negative delay means
  // no SIGKILL follows. The handler row sleeps in the background because a shell runs a trap only
  // once its foreground command ends, whereas wait returns at once.
  struct Case {
    const char *name;
    std::string body;
    double timeout;
    int signal;
    double killAfter;
    int end, childEnd, status, killed;
  } cases[] = {
      {"TERM by default; a program without a handler dies of it", "sleep 30", 0.2, 0, 0, QUON_RUN_TIMEOUT,
       QUON_RUN_SIGNALED, SIGTERM, 0},
      {"a TERM handler runs and its exit status is kept",
       "trap 'echo done > " + handled + "; exit 0' TERM; sleep 30 & wait", 0.2, 0, 0, QUON_RUN_TIMEOUT,
       QUON_RUN_EXITED, 0, 0},
      {"a program ignoring TERM is killed after the delay", "trap '' TERM; sleep 30 & wait; sleep 30", 0.2, 0, 0.3,
       QUON_RUN_TIMEOUT, QUON_RUN_SIGNALED, SIGKILL, 1},
      {"KILL as the signal kills at once", "trap '' TERM; sleep 30", 0.2, SIGKILL, 60, QUON_RUN_TIMEOUT,
       QUON_RUN_SIGNALED, SIGKILL, 1},
      {"another signal", "sleep 30", 0.2, SIGINT, 0, QUON_RUN_TIMEOUT, QUON_RUN_SIGNALED, SIGINT, 0},
      {"no SIGKILL ever: the program ends in its own time", "trap '' TERM; sleep 0.6; exit 3", 0.1, 0, -1,
       QUON_RUN_TIMEOUT, QUON_RUN_EXITED, 3, 0},
      {"a fractional limit not reached", "sleep 0.05; exit 4", 5.5, 0, 0, QUON_RUN_EXITED, QUON_RUN_EXITED, 4, 0},
      {"no limit", "sleep 0.3; exit 5", 0, 0, 0, QUON_RUN_EXITED, QUON_RUN_EXITED, 5, 0},
      {"a signal of its own, no limit", "kill -USR1 $$", 0, 0, 0, QUON_RUN_SIGNALED, QUON_RUN_SIGNALED, SIGUSR1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A file left from an earlier row or run would let the handler check below pass without the
    // handler having run.
    unlink(handled.c_str());
    QuonRunOptions o{};
    o.dTimeout = c.timeout;
    o.nSignal = c.signal;
    o.dKillAfter = c.killAfter;
    const ExOutcome r = run_ex({"/bin/sh", "-c", c.body}, o);
    ASSERT_EQ(r.rc, 0) << "error 0x" << std::hex << r.err;
    EXPECT_EQ(r.res.nEnd, c.end);
    EXPECT_EQ(r.res.nChildEnd, c.childEnd);
    EXPECT_EQ(r.res.nStatus, c.status);
    EXPECT_EQ(r.res.bKilled, c.killed);
    EXPECT_LT(r.seconds, 20.0);  // far below the sleeps: the limit ended it
    // Matches only the row with the TERM handler. The row that ignores TERM also times out and
    // exits, but with status 3.
    if (c.childEnd == QUON_RUN_EXITED && c.end == QUON_RUN_TIMEOUT && c.status == 0) {
      EXPECT_EQ(quon_test::read_file(handled), "done\n");
    }
  }
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

TEST_P(RunCapture, ExStandardInputIsNullOrPassedThrough) {
  TempDir dir;
  const std::string input = dir.file("input");
  quon_test::write_file(input, "line one\nline two\n");
  // Descriptor 0 belongs to the whole process, so the original is kept aside and put back before
  // the results are checked.
  const int saved = dup(0);
  ASSERT_GE(saved, 0);
  const int fd = open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(dup2(fd, 0), 0);
  close(fd);
  QuonRunOptions o{};
  // This run comes first while the file offset is still 0. The child gets /dev/null and reads
  // nothing from the file, so the second run still finds both lines.
  const ExOutcome byDefault = run_ex({"/bin/cat"}, o);
  o.fFlags = QUON_RUN_INHERIT_STDIN;
  const ExOutcome passed = run_ex({"/bin/cat"}, o);
  dup2(saved, 0);
  close(saved);
  ASSERT_EQ(byDefault.rc, 0);
  EXPECT_EQ(byDefault.out, "");
  ASSERT_EQ(passed.rc, 0);
  EXPECT_EQ(passed.out, "line one\nline two\n");
}

// Kernel-reaped children end the same race every time: run often enough
// that a status lost between the end and its record would show.
TEST_P(RunCapture, IgnoredSigchldStillGivesEveryStatus) {
  // The fallback is tested first, so the probe, which clears the switch, runs only where the
  // switch is already off.
  if (fallback() || !kernel_keeps_status_for_pidfd()) GTEST_SKIP() << "no status kept by process descriptors";
  // The action is process-wide. It is changed before the threads start and restored only after
  // they are joined, so every run sees SIGCHLD ignored.
  proc_test::SigchldGuard guard;
  proc_test::set_sigchld(SIG_IGN, 0);
  std::vector<std::thread> threads;
  std::atomic<int> lost{0}, wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Alternately 0 and 1, so a status read from the wrong place shows.
      char yes[] = "/bin/true", no[] = "/bin/false";
      char *argv[] = {t % 2 ? no : yes, nullptr};
      // Four threads make 4000 runs in all. Threads 0 and 2 expect status 0, threads 1 and 3
      // expect 1, which is t % 2.
      for (int i = 0; i < 1000; ++i) {
        QuonRunResult res{};
        if (QUONProcRun(argv, nullptr, 0, 0, nullptr, 0, nullptr, 0, &res) != 0)
          ++lost;
        else if (res.nEnd != QUON_RUN_EXITED || res.nStatus != t % 2)
          ++wrong;
      }
    });
  for (auto &th : threads) th.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

// false is the descriptor path and true the fallback; the lambda turns the value into the suffix
// of the test name.
INSTANTIATE_TEST_SUITE_P(Paths, RunCapture, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "ForkFallback" : "ProcessDescriptor"; });

// Each row spoils one argument and keeps the others valid, so a refusal can have only that cause.
// As a plain TEST it runs on the default path only.
TEST(RunCaptureArgs, RefusesBadArgumentsBeforeStartingAnything) {
  char sh[] = "/bin/sh", empty[] = "";
  char *argv[] = {sh, nullptr};
  char *nullArgv0[] = {nullptr};
  char *emptyArgv0[] = {empty, nullptr};
  char buf[8];
  QuonRunResult res{};
  struct {
    const char *name;
    char *const *argv;
    unsigned flags;
    int ms;
    char *out;
    size_t cbOut;
    QuonRunResult *res;
  } cases[] = {
      {"NULL argv", nullptr, 0, 0, buf, 8, &res},
      {"NULL argv[0]", nullArgv0, 0, 0, buf, 8, &res},
      {"empty argv[0]", emptyArgv0, 0, 0, buf, 8, &res},
      {"negative limit", argv, 0, -1, buf, 8, &res},
      {"unknown flag", argv, 0x100, 0, buf, 8, &res},
      {"NULL buffer with a size", argv, 0, 0, nullptr, 8, &res},
      {"NULL result", argv, 0, 0, buf, 8, nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONProcRun(c.argv, nullptr, c.flags, c.ms, c.out, c.cbOut, nullptr, 0, c.res), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    // The recorded name tells which entry point refused the call; the Ex variant below must record
    // its own.
    EXPECT_STREQ(QLIBCErrorGetFile(), "proc_run");
  }
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

TEST(RunCaptureArgs, ExRefusesBadOptionsBeforeStartingAnything) {
  char sh[] = "/bin/sh";
  char *argv[] = {sh, nullptr};
  // Options followed by extra bytes, like the structure of a caller built with more fields.
  // Setting cbSize to sizeof(Padded) declares the tail as part of the options.
  struct Padded {
    QuonRunOptions o;
    unsigned char more[8];
  };
  // spoil receives a valid pair and breaks one thing in it. The lambdas capture nothing, so they
  // convert to plain function pointers.
  struct Case {
    const char *name;
    void (*spoil)(Padded &, QuonRunExResult &);
  } cases[] = {
      {"options size too small", [](Padded &p, QuonRunExResult &) { p.o.cbSize = sizeof p.o - 1; }},
      {"unknown bytes past the options",
       [](Padded &p, QuonRunExResult &) {
         p.o.cbSize = sizeof p;
         p.more[3] = 1;
       }},
      {"result size too small", [](Padded &, QuonRunExResult &r) { r.cbSize = sizeof r - 1; }},
      {"negative limit", [](Padded &p, QuonRunExResult &) { p.o.dTimeout = -0.5; }},
      {"infinite limit", [](Padded &p, QuonRunExResult &) { p.o.dTimeout = 1.0 / 0.0; }},
      {"NaN limit", [](Padded &p, QuonRunExResult &) { p.o.dTimeout = std::nan(""); }},
      {"NaN kill delay", [](Padded &p, QuonRunExResult &) { p.o.dKillAfter = std::nan(""); }},
      {"no such signal", [](Padded &p, QuonRunExResult &) { p.o.nSignal = NSIG; }},
      {"negative signal", [](Padded &p, QuonRunExResult &) { p.o.nSignal = -1; }},
      {"unknown flag", [](Padded &p, QuonRunExResult &) { p.o.fFlags = 0x100; }},
      {"NULL buffer with a size", [](Padded &p, QuonRunExResult &) { p.o.cbErr = 4; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Built afresh and zeroed for each row, so damage from one row cannot cause the refusal in the
    // next.
    Padded p{};
    p.o.cbSize = sizeof p.o;
    QuonRunExResult r{};
    r.cbSize = sizeof r;
    c.spoil(p, r);
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QUONProcRunEx(argv, &p.o, &r), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_STREQ(QLIBCErrorGetFile(), "proc_run_ex");
  }
  QuonRunExResult r{};
  r.cbSize = sizeof r;
  // Null options are refused, not taken as a request for defaults.
  EXPECT_EQ(QUONProcRunEx(argv, nullptr, &r), -1);
  // A larger structure whose unknown part is zero is a later caller's: taken.
  Padded p{};
  p.o.cbSize = sizeof p;
  char exit7[] = "-c", body[] = "exit 7";
  char *seven[] = {sh, exit7, body, nullptr};
  // The same enlarged size was refused above when a tail byte was 1. With the tail all zero the
  // program must really run, which its exit status 7 shows.
  ASSERT_EQ(QUONProcRunEx(seven, &p.o, &r), 0);
  EXPECT_EQ(r.nEnd, QUON_RUN_EXITED);
  EXPECT_EQ(r.nStatus, 7);
  EXPECT_TRUE(proc_test::zombie_children().empty());
}
