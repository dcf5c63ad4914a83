// Running a program with a time limit and captured output. Every case runs
// on both ways of starting and awaiting the child: the process-descriptor
// path of current kernels and the fork + waitpid-poll path of old ones
// (forced through the engine's switch).
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cerrno>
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

// What one call gave back, copied out so that checks can run after the buffers are gone. The texts
// are filled only when rc is 0.
struct Outcome {
  int rc = -1;
  int err = 0;    // recorded code when rc is -1
  int sysErrno = 0;
  QuonRunResult res{};
  std::string out, errText;
  double seconds = 0;
};

// Runs one program through QUONProcRun and checks the buffer rules on the way, so each test using
// it covers them too. A limit of 0 lets the program run to its own end, and a size of 0 passes a
// null buffer.
Outcome run(std::vector<std::string> args, unsigned flags = 0, int msTimeout = 0, size_t cbOut = 4096,
        size_t cbErr = 4096, char *const *envp = nullptr) {
  std::vector<char *> argv;
  // The pointers refer to the by-value args, which stay alive and unmoved for the whole call.
  for (auto &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // One byte more than the size passed on: that last 'X' must survive, or the call wrote past its
  // buffer.
  std::vector<char> out(cbOut + 1, 'X'), err(cbErr + 1, 'X');
  Outcome r;
  QLIBCErrSetEx(0, nullptr, 0);
  const auto t0 = std::chrono::steady_clock::now();
  errno = 0;
  r.rc = QUONProcRun(argv.data(), envp, flags, msTimeout, cbOut ? out.data() : nullptr, cbOut,
                     cbErr ? err.data() : nullptr, cbErr, &r.res);
  // Read straight after the call, before the clock or the error functions could change it.
  r.sysErrno = errno;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.err = QLIBCErrGet();
  if (r.rc == 0) {
    if (cbOut) {
      // The stored count leaves out the NUL: with a size of 11 and long output it is 10, so
      // out[10] is the NUL and out[11] the untouched guard.
      EXPECT_EQ(out[r.res.cbOut], '\0') << "output not NUL-terminated";
      EXPECT_EQ(out[cbOut], 'X') << "wrote past the output buffer";
    }
    if (cbErr) {
      EXPECT_EQ(err[r.res.cbErr], '\0');
      EXPECT_EQ(err[cbErr], 'X') << "wrote past the error buffer";
    }
    // Assigning by length keeps NUL bytes that are part of the output.
    r.out.assign(out.data(), r.res.cbOut);
    r.errText.assign(err.data(), r.res.cbErr);
  }
  return r;
}

std::atomic<int> sigchldSeen{0};
void count_sigchld(int) { sigchldSeen++; }

// The test parameter sets the engine's global switch: true forces the fork and poll path. TearDown
// clears it, so tests outside this suite do not inherit the forced path.
class RunCapture : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { quon::run::force_fallback = GetParam(); }
  void TearDown() override { quon::run::force_fallback = false; }
  bool fallback() const { return GetParam(); }
};

}  // namespace

// Each row gives a script, the buffer sizes and the expected end. The stored text is cut to the
// size less one while the totals count everything: "abc" into 3 bytes stores "ab" with a total of
// 3. In the last row both streams carry 200000 bytes, more than a pipe holds by default, so
// reading one to its end before the other would block.
TEST_P(RunCapture, EndsAndOutputsAsTheProgramDid) {
  const std::string big(100000, 'z');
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
    // The 20 s limit only stops a hanging case; a row that reached it would fail on the end kind.
    const Outcome r = run(c.argv, c.flags, 20000, c.cbOut, c.cbErr);
    ASSERT_EQ(r.rc, 0) << "error 0x" << std::hex << r.err;
    EXPECT_EQ(r.res.nEnd, c.end);
    EXPECT_EQ(r.res.nStatus, c.status);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.errText, c.err);
    EXPECT_EQ(r.res.cbOutTotal, c.outTotal);
    EXPECT_EQ(r.res.cbErrTotal, c.errTotal);
  }
}

TEST_P(RunCapture, EnvironmentIsTheOneGivenOrTheCallers) {
  char foo[] = "FOO=given";
  char *env[] = {foo, nullptr};
  // The given array is the child's whole environment, without PATH, so the shell is named by its
  // full path.
  Outcome r = run({"/bin/sh", "-c", "echo \"$FOO\""}, 0, 20000, 64, 64, env);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "given\n");
  setenv("FOO", "inherited", 1);
  // With a null environment the child gets the caller's, including the variable set just before.
  r = run({"/bin/sh", "-c", "echo \"$FOO\""});
  unsetenv("FOO");
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "inherited\n");
}

// The shell prints the id of its background sleep before the 300 ms limit strikes. That output
// must still be returned with the timeout, as the id is needed to check that the descendant died
// too.
TEST_P(RunCapture, TimeoutKillsTheWholeGroupAndReapsTheChild) {
  // The child starts a descendant and waits; the limit kills both.
  const Outcome r = run({"/bin/sh", "-c", "sleep 60 & echo $!; wait"}, 0, 300);
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.nEnd, QUON_RUN_TIMEOUT);
  EXPECT_EQ(r.res.nStatus, 0);
  EXPECT_LT(r.seconds, 30.0);  // far below the sleep: the limit ended it
  EXPECT_EQ(r.err, 0);         // a timeout is no failure of the call
  const pid_t grandchild = std::stoi(r.out);
  // Killed with its group: gone, or a zombie waiting for its new parent.
  bool gone = false;
  // Up to 500 rounds of 10 ms, because the kill and the reaping by the new parent need not be
  // finished when the call returns.
  for (int i = 0; i < 500 && !gone; ++i) {
    const std::string stat = quon_test::file_exists("/proc/" + std::to_string(grandchild) + "/stat")
                                 ? quon_test::read_file("/proc/" + std::to_string(grandchild) + "/stat")
                                 : "";
    gone = stat.empty() || stat.find(") Z ") != std::string::npos;
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << "descendant " << grandchild << " survived the timeout";
  EXPECT_TRUE(proc_test::zombie_children().empty()) << "child left unreaped";
}

TEST_P(RunCapture, DoesNotWaitForDescendantsThatKeepTheOutputOpen) {
  // The child exits at once; its descendant holds the output pipe for 60 s.
  const Outcome r = run({"/bin/sh", "-c", "sleep 60 & echo $!; exit 5"});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.nEnd, QUON_RUN_EXITED);
  EXPECT_EQ(r.res.nStatus, 5);
  EXPECT_LT(r.seconds, 30.0);
  // The run ended normally, so its descendant is still alive and would otherwise sleep on for the
  // rest of its 60 s.
  kill(std::stoi(r.out), SIGKILL);
}

TEST_P(RunCapture, ChildHoldsOnlyTheStandardDescriptors) {
  // A descriptor of the caller without close-on-exec, as a careless caller
  // leaves one.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // dup2 leaves close-on-exec clear on the copy, so 57 would pass into the child unless the call
  // closes it there.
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

// Ignored signals and the signal mask both survive an exec. If the child kept them, its kill would
// have no effect and the shell would go on to exit 0, so an end by signal proves that both were
// reset.
TEST_P(RunCapture, ChildStartsWithDefaultSignalsWhateverTheCallerSet) {
  struct sigaction ign {}, oldTerm {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ign, &oldTerm);
  sigset_t usr1, oldMask;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &usr1, &oldMask);
  const Outcome term = run({"/bin/sh", "-c", "kill -TERM $$; exit 0"});
  const Outcome usr = run({"/bin/sh", "-c", "kill -USR1 $$; exit 0"});
  // Mask and action are put back before the first ASSERT, which could leave the test early.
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
  // Restores the caller's SIGCHLD action on return, after the run below has finished.
  proc_test::SigchldGuard guard;
  proc_test::set_sigchld(SIG_IGN, 0);
  // The probe needs the descriptor path and leaves the switch off, so a caller has to set its own
  // choice again afterwards.
  quon::run::force_fallback = false;
  char sh[] = "/bin/sh", c[] = "-c", body[] = "exit 0";
  char *argv[] = {sh, c, body, nullptr};
  QuonRunResult res{};
  // With SIGCHLD ignored the kernel discards the child by itself; a result of 0 means its status
  // could still be read.
  return QUONProcRun(argv, nullptr, 0, 20000, nullptr, 0, nullptr, 0, &res) == 0;
}

TEST_P(RunCapture, LeavesTheCallersSigchldAloneAndItsHandlerSeesTheChild) {
  proc_test::SigchldGuard guard;
  // Installed without SA_RESTART, so the signal may interrupt blocking calls inside the run, which
  // must still succeed.
  proc_test::set_sigchld(count_sigchld, 0);
  const std::string installed = proc_test::sigchld_action();
  sigchldSeen = 0;
  const Outcome r = run({"/bin/sh", "-c", "exit 9"});
  ASSERT_EQ(r.rc, 0);
  EXPECT_EQ(r.res.nStatus, 9);
  EXPECT_EQ(proc_test::sigchld_action(), installed);
  // Allows up to 200 rounds of 5 ms, one second, for the handler to have run.
  for (int i = 0; i < 200 && sigchldSeen == 0; ++i) usleep(5000);
  EXPECT_GT(sigchldSeen.load(), 0);
}

// While SIGCHLD is ignored a finished child leaves no zombie, so waitpid fails with ECHILD and the
// exit code is lost. Only a process descriptor on a kernel that keeps the status still yields the
// 6. The expectation therefore depends on the path and on the probe.
TEST_P(RunCapture, IgnoredSigchldLosesTheStatusOnlyWithoutTheDescriptor) {
  const bool kept = kernel_keeps_status_for_pidfd();
  // Has to follow the probe, which switched the fallback off.
  quon::run::force_fallback = GetParam();
  proc_test::SigchldGuard guard;
  proc_test::set_sigchld(SIG_IGN, 0);
  for (const char *body : {"exit 6", "sleep 0.2; exit 6"}) {  // ended before or after the wait began
    SCOPED_TRACE(body);
    const Outcome r = run({"/bin/sh", "-c", body});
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
  // The kill itself works on either path, but the call still has to collect the child's end, and
  // fails where that is gone.
  if (fallback() || !kept) {
    EXPECT_EQ(t.rc, -1);
  } else {
    ASSERT_EQ(t.rc, 0);
    EXPECT_EQ(t.res.nEnd, QUON_RUN_TIMEOUT);
  }
}

// Unlike the pipe functions, which report exit code 127, this call itself fails when the program
// cannot be started, and both the recorded code and errno give the reason.
TEST_P(RunCapture, ProgramsThatCannotRunFailWithTheReason) {
  TempDir dir;
  const std::string noexec = dir.file("noexec");
  quon_test::write_file(noexec, "#!/bin/sh\nexit 0\n");
  chmod(noexec.c_str(), 0644);
  const std::string garbage = dir.file("garbage");
  // The literal is split because "\x7f" followed directly by E would read the E as another hex
  // digit. The seven bytes begin like an ELF file but are far too short for one, and with the
  // execute bit set the exec fails with ENOEXEC and not EACCES.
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
    EXPECT_EQ(r.sysErrno, c.sysErrno);
  }
  // A child whose exec failed must be reaped as well.
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

TEST_P(RunCapture, ThreadsRunAtOnceEachWithItsOwnOutput) {
  std::vector<std::thread> threads;
  std::vector<std::string> got(8);
  // -2 is neither success nor the failure value, so a slot no thread filled is recognisable.
  std::vector<int> rc(8, -2);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      const std::string n = std::to_string(i);
      // The short sleep makes the eight runs overlap, and the number printed shows whose output
      // each thread received.
      std::vector<std::string> args = {"/bin/sh", "-c", "sleep 0.1; echo " + n};
      std::vector<char *> argv;
      for (auto &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      char out[64];
      QuonRunResult res{};
      // Each thread writes only its own element of the two vectors, which were sized beforehand,
      // so no lock is needed.
      rc[i] = QUONProcRun(argv.data(), nullptr, 0, 20000, out, sizeof out, nullptr, 0, &res);
      got[i].assign(out, res.cbOut);
    });
  for (auto &t : threads) t.join();
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(rc[i], 0);
    EXPECT_EQ(got[i], std::to_string(i) + "\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RunCapture, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "ForkFallback" : "ProcessDescriptor"; });

// Each row spoils one argument of an otherwise valid call, so the refusal can only come from that
// argument. An unknown flag bit is refused too, not ignored, and a null buffer is wrong only
// together with a size above 0.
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
    // The place recorded with the error is the tag "proc_run", not the name of the function
    // called.
    EXPECT_STREQ(QLIBCErrorGetFile(), "proc_run");
  }
  EXPECT_TRUE(proc_test::zombie_children().empty());
}
