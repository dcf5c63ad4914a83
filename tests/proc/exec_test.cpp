// Forking and executing programs.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_test_util.hpp"
#include "quon_test.hpp"

using proc_test::SigchldGuard;
using proc_test::script;
using proc_test::set_sigchld;
using proc_test::wait_for_file;
using quon_test::TempDir;
using quon_test::read_file;

namespace {

// Also stands for an argument left out: the list ends at the first null, so anything after it is
// not passed.
constexpr const char *kNone = nullptr;

void on_sigchld(int) {}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

}  // namespace

// Flags 0 start through the fast path, PROC_FORK_CLOSE_FDS through fork:
// both must give the same results.
TEST(Execl, ExitStatusCases) {
  struct {
    const char *path;
    const char *arg1, *arg2;
    int flags;
    // Raw status keeps the wait format: exit 3 is 3 << 8 = 768, and death by signal 9 is plain 9.
    // Without the raw flag the exit code comes back as 3, and a signal gives -1. A program that
    // cannot be executed shows as exit code 255.
    int want;
    int err;
  } cases[] = {
      {"/bin/sh", "-c", "exit 3", 0, 3, 0},
      {"/bin/sh", "-c", "exit 3", PROC_EXEC_RAW_STATUS, 768, 0},
      {"/bin/sh", "-c", "exit 0", 0, 0, 0},
      {"/bin/sh", "-c", "kill -9 $$", 0, -1, ERR_SYSTEM},
      {"/bin/sh", "-c", "kill -9 $$", PROC_EXEC_RAW_STATUS, 9, 0},
      {"/nonexistent/program", kNone, kNone, 0, 255, 0},
      {"/nonexistent/program", kNone, kNone, PROC_EXEC_RAW_STATUS, 255 << 8, 0},
      {"/etc/passwd", kNone, kNone, 0, 255, 0},  // not executable
  };
  for (int extra : {0, PROC_FORK_CLOSE_FDS}) {
    for (const auto &c : cases) {
      QLIBCErrSetEx(0, nullptr, 0);
      EXPECT_EQ(QLIBCExecl(c.path, c.flags | extra, c.arg1, c.arg2, kNone), c.want)
          << c.path << " " << (c.arg2 ? c.arg2 : "") << " flags " << (c.flags | extra);
      if (c.err) {
        EXPECT_EQ(QLIBCErrGet(), c.err);
      }
    }
  }
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

TEST(Execl, ArgumentsAreDataNeverShellText) {
  TempDir dir;
  const std::string out = dir.file("argv");
  // Prints $0 and each argument in brackets on its own, so empty arguments and ones with a line
  // feed show where they begin and end.
  const std::string prog = script(dir.file("args.sh"), "for a in \"$0\" \"$@\"; do printf '[%s]\\n' \"$a\"; done > " + out);
  const char *tricky[] = {"-a", "it's \"quoted\"", "a; touch " "/tmp/pwned", "$(touch /tmp/pwned)",
                          "`id`", "two\nlines", "", "*"};
  for (int flags : {0, PROC_FORK_CLOSE_FDS}) {
    // Stops the second round from passing on the file left by the first.
    unlink(out.c_str());
    ASSERT_EQ(QLIBCExecl(prog.c_str(), flags, tricky[0], tricky[1], tricky[2], tricky[3], tricky[4],
                         tricky[5], tricky[6], tricky[7], kNone),
              0);
    std::string want = "[" + prog + "]\n";
    for (const char *t : tricky) want += std::string("[") + t + "]\n";
    EXPECT_EQ(read_file(out), want);
    EXPECT_FALSE(quon_test::file_exists("/tmp/pwned"));
  }
  unlink(out.c_str());
  ASSERT_EQ(QLIBCExecl(prog.c_str(), 0, "-a", kNone), 0);
  EXPECT_EQ(read_file(out), "[" + prog + "]\n[-a]\n");
}

TEST(Exec, ChildGetsPathOnlyRootDirNullStreamsNewSessionNiceZero) {
  TempDir dir;
  const std::string out = dir.file("report");
  // The links are read before the braces, because the redirection there changes the shell's own
  // descriptor 1. $$ stays the script's pid inside $(...). The report is written under a temporary
  // name and renamed, so it appears complete or not at all.
  const std::string prog = script(
      dir.file("report.sh"),
      "f0=$(readlink /proc/$$/fd/0); f1=$(readlink /proc/$$/fd/1); f2=$(readlink /proc/$$/fd/2)\n"
      "{ printf 'args=%s\\n' \"$*\"; env | grep -v '^PWD=' | sort | sed 's/^/env:/'; echo cwd=$(pwd);"
      " echo fd0=$f0; echo fd1=$f1; echo fd2=$f2;"
      " echo sid=$(ps -o sid= -p $$ | tr -d ' '); echo pid=$$;"
      " echo nice=$(ps -o ni= -p $$ | tr -d ' '); } > " + out + ".tmp; mv " + out + ".tmp " + out);
  // In a child: the nice value and the environment change are its own.
  pid_t p = fork();
  if (p == 0) {
    setenv("QUON_SECRET", "should not pass", 1);
    // Raised to 5 here so that the 0 in the report proves a reset. Going back down needs privilege
    // on Linux, so the test depends on having it. Exit code 100 marks a failure of this step.
    if (setpriority(PRIO_PROCESS, 0, 5) != 0) _exit(100);
    // The null after "x" ends the list, so "y" must not arrive; the report is expected to say
    // args=x.
    _exit(QLIBCExec(prog.c_str(), "x", kNone, "y", kNone));
  }
  int st;
  ASSERT_EQ(waitpid(p, &st, 0), p);
  ASSERT_TRUE(WIFEXITED(st));
  EXPECT_EQ(WEXITSTATUS(st), 0);
  const std::string report = read_file(out);
  std::map<std::string, std::string> kv;
  std::vector<std::string> env;
  for (const auto &l : lines_of(report)) {
    if (l.rfind("env:", 0) == 0) {
      env.push_back(l.substr(4));
      continue;
    }
    const auto eq = l.find('=');
    kv[l.substr(0, eq)] = l.substr(eq + 1);
  }
  EXPECT_EQ(kv["args"], "x");
  // The shell adds a few of its own; nothing of the caller's but PATH.
  for (const auto &e : env) {
    const std::string name = e.substr(0, e.find('='));
    EXPECT_TRUE(name == "PATH" || name == "SHLVL" || name == "OLDPWD" || name == "_") << e;
  }
  EXPECT_NE(std::find(env.begin(), env.end(), std::string("PATH=") + getenv("PATH")), env.end());
  EXPECT_EQ(kv["cwd"], "/");
  EXPECT_EQ(kv["fd0"], "/dev/null");
  EXPECT_EQ(kv["fd1"], "/dev/null");
  EXPECT_EQ(kv["fd2"], "/dev/null");
  // A session leader's session id equals its pid, and executing keeps the pid, so equality shows
  // the new session.
  EXPECT_EQ(kv["sid"], kv["pid"]);
  EXPECT_EQ(kv["nice"], "0");
}

TEST(Execv, WaitsOrDetaches) {
  TempDir dir;
  const std::string out = dir.file("ppid");
  const std::string prog =
      script(dir.file("p.sh"), "sleep 0.2; echo $PPID > " + out + ".tmp; mv " + out + ".tmp " + out + "; exit 4");
  char *argv[] = {const_cast<char *>("p.sh"), nullptr};
  EXPECT_EQ(QLIBCExecv(prog.c_str(), argv, 1), 4);
  EXPECT_EQ(std::stoi(read_file(out)), getpid());
  unlink(out.c_str());

  // The script sleeps 0.2 seconds, which leaves time to see that the call came back first, with
  // result 0 and not the 4 it exits with.
  EXPECT_EQ(QLIBCExecv(prog.c_str(), argv, 0), 0);
  EXPECT_FALSE(quon_test::file_exists(out));  // returned before the program ended
  const std::string ppid = wait_for_file(out);
  ASSERT_FALSE(ppid.empty());
  EXPECT_NE(std::stoi(ppid), getpid());
  EXPECT_TRUE(proc_test::zombie_children().empty());

  char *missing[] = {const_cast<char *>("x"), nullptr};
  EXPECT_EQ(QLIBCExecv("/nonexistent", missing, 1), 255);
}

TEST(Execv, StandardStreamsAreDevNull) {
  TempDir dir;
  const std::string out = dir.file("fds");
  const std::string prog = script(dir.file("fds.sh"),
                                  "a=$(readlink /proc/$$/fd/0); b=$(readlink /proc/$$/fd/1); c=$(readlink /proc/$$/fd/2)\n"
                                  "printf '%s\\n' $a $b $c > " + out);
  char *argv[] = {const_cast<char *>("fds.sh"), nullptr};
  ASSERT_EQ(QLIBCExecv(prog.c_str(), argv, 1), 0);
  EXPECT_EQ(read_file(out), "/dev/null\n/dev/null\n/dev/null\n");
}

TEST(Sigchld, NoCldWaitIsLiftedForTheCallAndRestored) {
  SigchldGuard guard;
  // With SA_NOCLDWAIT the kernel keeps no exit status, and waitpid fails with ECHILD once the
  // child is gone. The codes 6, 7 and 8 can only come back if the flag is off during the call.
  set_sigchld(on_sigchld, SA_NOCLDWAIT | SA_RESTART);
  const std::string before = proc_test::sigchld_action();
  EXPECT_EQ(QLIBCExecl("/bin/sh", 0, "-c", "exit 6", kNone), 6);
  EXPECT_EQ(QLIBCExecl("/bin/sh", PROC_FORK_CLOSE_FDS, "-c", "exit 6", kNone), 6);
  char *argv[] = {const_cast<char *>("sh"), const_cast<char *>("-c"), const_cast<char *>("exit 7"), nullptr};
  EXPECT_EQ(QLIBCExecv("/bin/sh", argv, 1), 7);
  EXPECT_EQ(QLIBCExec("/bin/sh", "-c", "exit 8", kNone, kNone), 8);
  EXPECT_EQ(proc_test::sigchld_action(), before);
}

TEST(Sigchld, IgnoredStatusIsNeverACleanExit) {
  SigchldGuard guard;
  set_sigchld(SIG_IGN, 0);
  const std::string before = proc_test::sigchld_action();
  QLIBCErrSetEx(0, nullptr, 0);
  // Ignored children leave no status either. Here the call must report -1 even though the program
  // exits with 0, since an unknown result must not look like success.
  EXPECT_EQ(QLIBCExecl("/bin/sh", 0, "-c", "exit 0", kNone), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SYSTEM);
  EXPECT_EQ(QLIBCExecl("/bin/sh", PROC_EXEC_RAW_STATUS, "-c", "exit 0", kNone), -1);
  char *argv[] = {const_cast<char *>("true"), nullptr};
  EXPECT_EQ(QLIBCExecv("/bin/true", argv, 1), -1);
  EXPECT_EQ(proc_test::sigchld_action(), before);
}

TEST(ProcForkEx, ChildPreparation) {
  // Each case runs a check in the child, which reports by exit code.
  const int leaked = open("/dev/null", O_RDONLY);  // no close-on-exec
  ASSERT_GT(leaked, 2);
  setenv("QUON_EXTRA", "1", 1);
  struct {
    unsigned flags;
    const char *what;
    // Gets the leaked descriptor; the first two cases use it, to show it closed with the flag and
    // still open without. A lambda that captures nothing converts to this pointer type.
    bool (*check)(int);
  } cases[] = {
      {PROC_FORK_CLOSE_FDS, "descriptors from 3 closed",
       [](int fd) { return fcntl(fd, F_GETFD) < 0 && errno == EBADF; }},
      {0, "descriptors kept", [](int fd) { return fcntl(fd, F_GETFD) >= 0; }},
      {PROC_FORK_NULL_STDIO, "null streams",
       [](int) {
         char link[64] = {};
         return readlink("/proc/self/fd/1", link, sizeof link - 1) > 0 &&
                std::string(link) == "/dev/null";
       }},
      {PROC_FORK_CLEAR_ENV, "PATH only",
       [](int) { return getenv("QUON_EXTRA") == nullptr && getenv("PATH") != nullptr && environ[1] == nullptr; }},
      {PROC_FORK_SETSID, "new session", [](int) { return getsid(0) == getpid(); }},
      {PROC_FORK_CHDIR_ROOT, "in /",
       [](int) {
         // A path of 8 or more characters makes getcwd fail, and the check with it.
         char cwd[8] = {};
         return getcwd(cwd, sizeof cwd) != nullptr && std::string(cwd) == "/";
       }},
  };
  for (const auto &c : cases) {
    const int pid = QLIBCProcForkEx(c.flags);
    ASSERT_GE(pid, 0);
    // _exit keeps the child from running the rest of the tests and from flushing output buffered
    // by the parent.
    if (pid == 0) _exit(c.check(leaked) ? 0 : 1);
    int st;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << c.what;
  }
  close(leaked);
  unsetenv("QUON_EXTRA");
}

TEST(ProcForkEx, DetachLeavesAGrandchildNobodyHereReaps) {
  TempDir dir;
  const std::string out = dir.file("ppid");
  const pid_t self = getpid();
  const int r = QLIBCProcForkChildNoWait();
  if (r == 0) {
    // Gives the process in between time to end, so that getppid no longer names it.
    usleep(100000);
    FILE *f = fopen((out + ".tmp").c_str(), "w");
    fprintf(f, "%d %d\n", getppid(), getppid() == self ? 1 : 0);
    fclose(f);
    rename((out + ".tmp").c_str(), out.c_str());
    _exit(0);
  }
  EXPECT_EQ(r, 1);
  const std::string got = wait_for_file(out);
  ASSERT_FALSE(got.empty());
  EXPECT_NE(std::stoi(got), self);
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

namespace {
// Set before the workers are forked, which then see their own copy. The arg pointer is already
// used for the failing index.
std::string g_taskDir;
int record_task(int index, void *arg) {
  const std::string path = g_taskDir + "/" + std::to_string(index);
  FILE *f = fopen(path.c_str(), "w");
  if (f == nullptr) return -1;
  fprintf(f, "%d", getpid());
  fclose(f);
  const int failing = *static_cast<int *>(arg);
  // Fails only after the file is written, so a failing task still counts as run; -1 in failing
  // matches no index.
  return index == failing ? -1 : 0;
}
}  // namespace

TEST(ProcParallelProcess, SplitsTasksIntoConsecutiveShares) {
  struct {
    int tasks;
    int failing;
    int rc;
    // The expected run lengths, with at most ten workers. For 25 tasks, 25 / 10 is 2 with 5 left
    // over, so the first five workers take 3 and the others 2. With 7 tasks there are seven
    // workers of one each. In the case of 12, index 4 is the third worker's only task.
    std::vector<int> shares;
  } cases[] = {
      {7, -1, 0, {1, 1, 1, 1, 1, 1, 1}},
      {25, -1, 0, {3, 3, 3, 3, 3, 2, 2, 2, 2, 2}},
      {20, -1, 0, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
      {12, 4, -1, {2, 2, 1, 1, 1, 1, 1, 1, 1, 1}},
      {0, -1, 0, {}},
  };
  for (auto &c : cases) {
    TempDir dir;
    g_taskDir = dir.path();
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCProcParallelProcess(c.tasks, record_task, &c.failing), c.rc) << c.tasks;
    if (c.rc < 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_SYSTEM);
    }
    // Every task ran, in runs of consecutive indexes per worker.
    std::vector<int> shares;
    pid_t last = -1;
    for (int i = 0; i < c.tasks; ++i) {
      const std::string path = dir.file(std::to_string(i));
      ASSERT_TRUE(quon_test::file_exists(path)) << i;
      const pid_t pid = std::stoi(read_file(path));
      EXPECT_NE(pid, getpid());
      // A change of pid opens a new share. If a worker's indexes were not consecutive, its pid
      // would come up again and add an extra share, and the vectors would differ.
      if (pid != last) shares.push_back(0);
      ++shares.back();
      last = pid;
    }
    EXPECT_EQ(shares, c.shares) << c.tasks;
  }
  quon_test::clear_log();
  EXPECT_EQ(QLIBCProcParallelProcess(3, nullptr, nullptr), -1);
  EXPECT_EQ(QLIBCProcParallelProcess(-1, record_task, nullptr), -1);
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

// A worker that a signal ends may not have done its tasks.
TEST(ProcParallelProcess, WorkerEndedBySignalFailsTheRun) {
  // Four tasks mean four workers, so the signal ends the one that has index 2 alone; the other
  // three finish normally.
  auto die_on_two = [](int index, void *) -> int {
    if (index == 2) raise(SIGKILL);
    return 0;
  };
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCProcParallelProcess(4, die_on_two, nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_SYSTEM);
  EXPECT_EQ(QLIBCProcParallelProcess(4, [](int, void *) { return 0; }, nullptr), 0);
  EXPECT_TRUE(quon_test::log_contains("Bad parameters"));
  EXPECT_TRUE(proc_test::zombie_children().empty());
}

TEST(EncShParam, QuotingCases) {
  struct {
    const char *src;
    // Each plain character takes two bytes and the terminator one: "ab" needs 5. With 4, "\a" and
    // its terminator fit but the second pair does not, so the result is -1 with "\a" left in the
    // buffer. A line feed is put in single quotes and takes 3 + 1.
    int size;
    int rc;
    const char *out;
  } cases[] = {
      {"ab", 5, 0, "\\a\\b"},
      {"ab", 4, -1, "\\a"},
      {"ab", 3, -1, "\\a"},
      {"ab", 2, -1, ""},
      {"", 1, 0, ""},
      {"a b", 7, 0, "\\a\\ \\b"},
      {"\n", 4, 0, "'\n'"},
      {"\n", 3, -1, ""},
  };
  for (const auto &c : cases) {
    char out[32];
    memset(out, 'X', sizeof out);
    EXPECT_EQ(QLIBCEncShParam(c.src, out, c.size), c.rc) << c.src << " " << c.size;
    EXPECT_STREQ(out, c.out) << c.src << " " << c.size;
  }
  char out[4];
  EXPECT_EQ(QLIBCEncShParam(nullptr, out, 4), -1);
  EXPECT_EQ(QLIBCEncShParam("a", nullptr, 4), -1);
}

TEST(EncShParam, ShellReadsQuotedTextAsData) {
  TempDir dir;
  const std::string out = dir.file("out");
  const char *texts[] = {"it's \"quoted\"", "a; touch /tmp/pwned", "$(touch /tmp/pwned)", "`touch /tmp/pwned`",
                         "two\nlines\n", "tab\there", "back\\slash", "*", "~", "a|b&c>d", "#not a comment"};
  for (const char *t : texts) {
    char quoted[256];
    ASSERT_EQ(QLIBCEncShParam(t, quoted, sizeof quoted), 0) << t;
    // printf %s writes the text as it is, and the file keeps trailing line feeds that a $(...)
    // would drop, so "two\nlines\n" can be compared exactly.
    const std::string cmd = std::string("printf %s ") + quoted + " > " + out;
    ASSERT_EQ(QLIBCExecl("/bin/sh", 0, "-c", cmd.c_str(), kNone), 0) << cmd;
    EXPECT_EQ(read_file(out), t);
  }
  EXPECT_FALSE(quon_test::file_exists("/tmp/pwned"));
}

TEST(Repetition, ThousandRunsLeaveNoZombieDescriptorOrDisposition) {
  const std::set<int> fdsBefore = proc_test::open_fds();
  const std::string actionBefore = proc_test::sigchld_action();
  char *argv[] = {const_cast<char *>("true"), nullptr};
  for (int i = 0; i < 1000; ++i) {
    switch (i % 4) {
      case 0: ASSERT_EQ(QLIBCExecv("/bin/true", argv, 1), 0); break;
      case 1: ASSERT_EQ(QLIBCExecl("/bin/true", 0, kNone), 0); break;
      case 2: ASSERT_EQ(QLIBCExec("/bin/true", kNone, kNone, kNone, kNone), 0); break;
      case 3: {
        const int pid = QLIBCBackgroundExec("/bin/true", kNone, kNone, kNone, kNone);
        ASSERT_GT(pid, 0);
        int st;
        // QLIBCBackgroundExec leaves the reaping to its caller; without this waitpid its 250 runs
        // would leave 250 zombies and fail the check below.
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        break;
      }
    }
  }
  EXPECT_TRUE(proc_test::zombie_children().empty());
  EXPECT_EQ(proc_test::open_fds(), fdsBefore);
  EXPECT_EQ(proc_test::sigchld_action(), actionBefore);
}

TEST(BackgroundExec, StartsWithoutWaitingInANewSession) {
  TempDir dir;
  const std::string out = dir.file("r");
  const std::string prog = script(dir.file("bg.sh"),
                                  "echo \"$# $1 $2 sid=$(ps -o sid= -p $$ | tr -d ' ') pid=$$ "
                                  "fd1=$(readlink /proc/$$/fd/1)\" > " + out + ".tmp; mv " + out + ".tmp " + out);
  const int pid = QLIBCBackgroundExec(prog.c_str(), "one", kNone, "three", kNone);
  ASSERT_GT(pid, 0);
  int st;
  ASSERT_EQ(waitpid(pid, &st, 0), pid);
  EXPECT_EQ(WEXITSTATUS(st), 0);
  // The null after "one" drops "three", so $# is 1 and the empty $2 leaves two blanks before sid.
  // The pid returned is that of the program itself and also its session id.
  EXPECT_EQ(read_file(out), "1 one  sid=" + std::to_string(pid) + " pid=" + std::to_string(pid) +
                                " fd1=/dev/null\n");
  // A program that cannot be executed still yields a pid; the failure only shows as exit code 255.
  const int missing = QLIBCBackgroundExec("/nonexistent", kNone, kNone, kNone, kNone);
  ASSERT_GT(missing, 0);
  ASSERT_EQ(waitpid(missing, &st, 0), missing);
  EXPECT_EQ(WEXITSTATUS(st), 255);
}

namespace {
// In a worker: /dev/null on 0-2 and no other descriptor at all.
bool worker_is_clean(int) {
  for (int fd = 0; fd <= 2; ++fd) {
    char link[64] = {};
    const std::string p = "/proc/self/fd/" + std::to_string(fd);
    if (readlink(p.c_str(), link, sizeof link - 1) <= 0 || std::string(link) != "/dev/null") return false;
  }
  return proc_test::open_fds() == std::set<int>{0, 1, 2};
}
int clean_task(int, void *) { return worker_is_clean(0) ? 0 : -1; }
}  // namespace

// The workers of QLIBCProcFork, QLIBCProcForkChildNoWait and
// QLIBCProcParallelProcess have /dev/null as their streams and none of the
// caller's descriptors: not its streams, not a descriptor it left without
// close-on-exec, not a pipe to another child.
TEST(ProcFork, WorkersGetNullStreamsAndNoneOfTheCallersDescriptors) {
  TempDir dir;
  const std::string marker = dir.file("caller-stream");
  struct Case {
    const char *how;
    int (*run)(const std::string &result);  // 0 when the worker was clean
  } cases[] = {
      {"QLIBCProcFork",
       [](const std::string &) {
         const int pid = QLIBCProcFork();
         if (pid == 0) _exit(worker_is_clean(0) ? 0 : 1);
         int st = 0;
         // The whole && chain is the condition: a worker that exits gives its code, and a failed
         // fork, a failed wait or a signal gives 2.
         return pid > 0 && waitpid(pid, &st, 0) == pid && WIFEXITED(st) ? WEXITSTATUS(st) : 2;
       }},
      {"QLIBCProcForkChildNoWait",
       [](const std::string &result) {
         const int r = QLIBCProcForkChildNoWait();
         if (r == 0) {
           // Checked before write_file opens the result, which would add a descriptor of its own.
           const bool clean = worker_is_clean(0);
           quon_test::write_file(result, clean ? "clean" : "not clean");
           _exit(0);
         }
         // The detached worker cannot be waited for, so the file is its only report.
         return r == 1 && wait_for_file(result) == "clean" ? 0 : 1;
       }},
      {"QLIBCProcParallelProcess",
       [](const std::string &) { return QLIBCProcParallelProcess(3, clean_task, nullptr) == 0 ? 0 : 1; }},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.how);
    // One name per case, so a "clean" left by an earlier case cannot be read as this one's.
    const std::string result = dir.file("result" + std::to_string(n++));
    // In a child whose own streams are a file and that holds more.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      const int m = open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (m < 0) _exit(10);
      // dup2 clears close-on-exec on the copies, so these streams would survive an execute even
      // though m itself would not.
      for (int fd = 0; fd <= 2; ++fd) dup2(m, fd);
      close(m);
      if (open(marker.c_str(), O_RDONLY) < 0) _exit(11);  // no close-on-exec
      FILE *pipe = QLIBCPopen("/bin/cat", "w", kNone);
      if (pipe == nullptr) _exit(12);
      const int r = c.run(result);
      QLIBCPclose(pipe);
      // The codes 10 to 12 tell a failed set-up from the 0 to 2 that run returns; a gtest failure
      // recorded in this child would not reach the parent.
      _exit(r);
    }
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 0);
  }
}
