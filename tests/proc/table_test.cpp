// Process records, pid files, liveness, signals, OOM score, modules and
// capabilities.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <linux/capability.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc_test_util.hpp"
#include "quon_test.hpp"

using quon_test::TempDir;
using quon_test::read_file;
using quon_test::write_file;

namespace {

// A child that runs `setup` and then waits until the test lets it go.
class HeldChild {
 public:
  template <class F>
  explicit HeldChild(F setup) {
    // Two one-way pipes do the handshake. The child sends one byte on ready when setup has
    // finished, while nothing is ever written to go: closing its write end is what releases the
    // child.
    int ready[2], go[2];
    if (pipe(ready) != 0 || pipe(go) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      // The child must drop its own copy of go's write end, or its read below would never see end
      // of file and the destructor would wait forever.
      close(ready[0]);
      close(go[1]);
      // Setup runs before the ready byte, so once the constructor returns, ids or names changed
      // there are already visible in /proc.
      setup();
      char c = 1;
      (void)!write(ready[1], &c, 1);
      (void)!read(go[0], &c, 1);
      // Leaves without running the exit handlers or flushing the stdio buffers inherited from the
      // test process.
      _exit(0);
    }
    // With the parent's copy closed, a setup that exits early gives end of file here instead of
    // leaving the read blocked.
    close(ready[1]);
    close(go[0]);
    go_ = go[1];
    char c;
    (void)!read(ready[0], &c, 1);
    close(ready[0]);
  }
  // Closing the pipe wakes the child with end of file, then the wait reaps it. A test may already
  // have killed and reaped the child; waitpid then fails at once and does no harm.
  ~HeldChild() {
    close(go_);
    int st;
    waitpid(pid_, &st, 0);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

// Gives an id that named a process a moment ago. The wait matters: an unreaped child is a zombie,
// which keeps its /proc entry and still answers signal 0.
pid_t reaped_pid() {
  pid_t p = fork();
  if (p == 0) _exit(0);
  int st;
  waitpid(p, &st, 0);
  return p;
}

// The kernel ends comm with a newline, which is dropped so that the result compares directly with
// a record's name.
std::string comm_of(pid_t pid) {
  std::string s = read_file("/proc/" + std::to_string(pid) + "/comm");
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// The parent the kernel gives the process now (-1 when it is gone): a
// process whose parent ends between two readings is handed to a reaper.
int ppid_now(pid_t pid) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  // The name stands in parentheses and may itself hold blanks or parentheses, so the search is for
  // the last one. From "42 (a) b) S 7" the rest is " S 7", which gives state S and parent 7.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream in(stat.substr(close + 1));
  std::string state;
  int ppid = -1;
  in >> state >> ppid;
  return ppid;
}

}  // namespace

TEST(ProcGetByPid, OwnRecordMatchesTheKernel) {
  ProcInfo *info = nullptr;
  ASSERT_EQ(QLIBCProcGetByPid(getpid(), &info), 0);
  EXPECT_EQ(info->pid, getpid());
  EXPECT_EQ(info->ppid, getppid());
  // A process that reads its own status is running at that moment, so no other state is possible.
  EXPECT_EQ(info->state, 'R');
  EXPECT_EQ(std::string(info->name), comm_of(getpid()).substr(0, 15));
  EXPECT_EQ(info->uid, static_cast<int>(getuid()));
  EXPECT_EQ(info->euid, static_cast<int>(geteuid()));
  EXPECT_EQ(info->gid, static_cast<int>(getgid()));
  EXPECT_EQ(info->egid, static_cast<int>(getegid()));
  QLIBCProcFree(info);
  // Freeing null must be accepted as a no-op.
  QLIBCProcFree(nullptr);
}

// Real and effective ids all differ (11, 12, 21, 22), so a swapped or repeated field shows up. The
// test needs the right to change ids.
TEST(ProcGetByPid, RealAndEffectiveIdsLandInTheirFields) {
  HeldChild child([] {
    // The group ids go first: once the user id is no longer root, the process may not change its
    // groups any more.
    if (setresgid(11, 12, 12) != 0 || setresuid(21, 22, 22) != 0) _exit(1);
    // The kernel cuts this 17-character name to 15. The blanks in it check that reading does not
    // stop at the first word.
    prctl(PR_SET_NAME, "a name with space", 0, 0, 0);
  });
  ProcInfo *info = nullptr;
  ASSERT_EQ(QLIBCProcGetByPid(child.pid(), &info), 0);
  EXPECT_EQ(info->uid, 21);
  EXPECT_EQ(info->euid, 22);
  EXPECT_EQ(info->gid, 11);
  EXPECT_EQ(info->egid, 12);
  EXPECT_EQ(info->ppid, getpid());
  EXPECT_STREQ(info->name, "a name with spa");  // the whole name, bounded to 15
  QLIBCProcFree(info);
}

TEST(ProcGetByPid, AgreesWithPsForEveryProcess) {
  // The empty headings after "=" suppress the title line, so every line of output is a process.
  std::FILE *ps = popen("ps -eo pid=,ppid=,comm=", "r");
  ASSERT_NE(ps, nullptr);
  char line[512];
  int compared = 0;
  while (std::fgets(line, sizeof line, ps)) {
    std::istringstream in(line);
    int pid, ppid;
    std::string comm;
    in >> pid >> ppid >> std::ws;
    // The name is the last column and is taken to the end of the line, since it may contain
    // blanks.
    std::getline(in, comm);
    ProcInfo *info = nullptr;
    if (QLIBCProcGetByPid(pid, &info) != 0) {
      EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED) << pid;  // ended since ps looked
      continue;
    }
    // Other programs come and go while this runs: the parent may change
    // between ps's reading and the library's.
    EXPECT_TRUE(info->ppid == ppid || info->ppid == ppid_now(pid)) << pid << " " << info->ppid;
    // Kernel workers rename themselves as they take up work, even between
    // two reads: a name counts when it matches ps's or the kernel's right
    // after it, in one of a few tries.
    std::string name = info->name;
    // Both sides are cut to 15 characters, the length a record keeps, because ps and the kernel
    // can show longer names for some processes.
    bool agrees = name == comm.substr(0, 15) || name == comm_of(pid).substr(0, 15);
    for (int tries = 0; !agrees && tries < 5; ++tries) {
      ProcInfo *again = nullptr;
      if (QLIBCProcGetByPid(pid, &again) != 0) {
        agrees = true;  // ended meanwhile
        break;
      }
      // Each try takes a fresh record and compares it with comm read right after it, which keeps
      // the window for a rename small.
      name = again->name;
      QLIBCProcFree(again);
      agrees = name == comm_of(pid).substr(0, 15);
    }
    EXPECT_TRUE(agrees) << pid << " " << name;
    QLIBCProcFree(info);
    // Processes that ended before their record was read skip this line, so the final check counts
    // real comparisons only.
    ++compared;
  }
  pclose(ps);
  EXPECT_GT(compared, 2);  // at least init, this test and its parents
}

TEST(ProcGetByPid, RefusesBadArgumentsAndMissingProcesses) {
  ProcInfo *info = nullptr;
  // Each row is one refused call. The reaped id is made while the table is built, shortly before
  // it is used.
  struct {
    int pid;
    ProcInfo **out;
    int err;
  } cases[] = {
      {0, &info, ERR_BAD_PARAMETER},
      {-5, &info, ERR_BAD_PARAMETER},
      {getpid(), nullptr, ERR_BAD_PARAMETER},
      {reaped_pid(), &info, ERR_OPEN_FAILED},
  };
  for (const auto &c : cases) {
    // Clears the code left by the row before, which could otherwise satisfy the check below.
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCProcGetByPid(c.pid, c.out), -1) << c.pid;
    EXPECT_EQ(QLIBCErrGet(), c.err) << c.pid;
    // A refused call must not hand out a record, as the caller would have nothing valid to read or
    // free.
    EXPECT_EQ(info, nullptr);
  }
}

// The status file is the kernel's; a bind mount over a held child's file
// shows how unusual contents are read.
TEST(ProcGetByPid, StatusFileContents) {
  // Lines missing from a status text leave their fields zero or empty. Of the four Uid numbers the
  // first is the real id and the second the effective one, so a single number is a parse failure.
  struct {
    const char *status;
    int rc;
    const char *name;
    int ppid;
    int uid, euid;
    const char *failedPrefix;
  } cases[] = {
      {"Name:\tWeb Content\nPPid:\t7\n", 0, "Web Content", 7, 0, 0, nullptr},
      {"Name:\t\nState:\tS (sleeping)\n", 0, "", 0, 0, 0, nullptr},
      {"Name:\tverylongname0123456789\n", 0, "verylongname012", 0, 0, 0, nullptr},
      {"Uid:\t5\t6\t7\t8\nUnknown:\tx\n", 0, "", 0, 5, 6, nullptr},
      {"Name:\tx\nPPid:\tnot-a-number\n", -1, nullptr, 0, 0, 0, "PPid:"},
      {"Uid:\t5\n", -1, nullptr, 0, 0, 0, "Uid:"},
  };
  HeldChild child([] {});
  TempDir dir;
  const std::string target = "/proc/" + std::to_string(child.pid()) + "/status";
  for (const auto &c : cases) {
    const std::string fake = dir.file("status");
    write_file(fake, c.status);
    // Mounting over a /proc file needs privilege. The child's own file is covered, so the records
    // of other processes are not disturbed.
    ASSERT_EQ(mount(fake.c_str(), target.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    quon_test::clear_log();
    ProcInfo *info = nullptr;
    const int rc = QLIBCProcGetByPid(child.pid(), &info);
    // Unmounted before the checks, so that mounts do not pile up from row to row.
    umount(target.c_str());
    EXPECT_EQ(rc, c.rc) << c.status;
    if (rc == 0) {
      EXPECT_STREQ(info->name, c.name);
      EXPECT_EQ(info->ppid, c.ppid);
      EXPECT_EQ(info->uid, c.uid);
      EXPECT_EQ(info->euid, c.euid);
      // None of the texts has a Pid line: the id in the record has to come from the argument.
      EXPECT_EQ(info->pid, child.pid());
      // Only the second row carries a State line; in the others the field stays a zero byte.
      EXPECT_EQ(info->state, c.rc == 0 && std::string(c.status).find("State") != std::string::npos
                                 ? 'S'
                                 : '\0');
      QLIBCProcFree(info);
    } else {
      EXPECT_EQ(QLIBCErrGet(), ERR_UNKNOWN);
      EXPECT_TRUE(quon_test::log_contains(std::string("Fail to parse ") + c.failedPrefix + " from "))
          << c.status;
    }
  }
}

TEST(PidFile, ReadCases) {
  TempDir dir;
  // Content that is no usable id gives 0, a file that cannot be read gives -1. 4294967297 is 2^32
  // + 1 and would become 1, the id of init, if it were cut to 32 bits; 2147483647 is the largest
  // int and still passes.
  struct {
    const char *content;
    int want;
  } cases[] = {
      {"1234\n", 1234}, {"1234", 1234}, {"", 0},        {"abc\n", 0},
      {"  42\n", 42},   {"-1\n", 0},    {"4294967297\n", 0}, {"2147483647\n", 2147483647},
  };
  for (const auto &c : cases) {
    write_file(dir.file("p.pid"), c.content);
    EXPECT_EQ(QLIBCReadPidFile(dir.file("p.pid").c_str()), c.want) << c.content;
  }
  EXPECT_EQ(QLIBCReadPidFile(dir.file("missing.pid").c_str()), -1);
  EXPECT_EQ(QLIBCReadPidFile(nullptr), -1);
}

TEST(PidFile, CreateReplacesTheFileWhole) {
  TempDir dir;
  const std::string path = dir.file("d.pid");
  // The old content is longer than any id, so writing over it without truncation would leave a
  // visible tail.
  write_file(path, "999999 and some longer old content\n");
  ASSERT_EQ(QLIBCProcPidFileCreate(path.c_str()), 0);
  EXPECT_EQ(read_file(path), std::to_string(getpid()) + "\n");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  // Only the permission bits are compared; st_mode also holds the file type.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(QLIBCReadPidFile(path.c_str()), getpid());
}

TEST(PidFile, CreateReplacesALinkInsteadOfFollowingIt) {
  TempDir dir;
  const std::string victim = dir.file("victim"), path = dir.file("l.pid");
  write_file(victim, "precious\n");
  ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
  ASSERT_EQ(QLIBCProcPidFileCreate(path.c_str()), 0);
  EXPECT_EQ(read_file(victim), "precious\n");
  struct stat st;
  // lstat looks at the path itself. stat would follow a surviving link and report the regular file
  // behind it.
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
}

TEST(PidFile, CreateFailuresLeaveNoTemporaryFile) {
  TempDir dir;
  // The directory does not exist, so this fails at the open. The next call gets as far as the
  // rename, the step at which a temporary file already exists.
  EXPECT_EQ(QLIBCProcPidFileCreate(dir.file("no/such/dir.pid").c_str()), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
  mkdir(dir.file("adir").c_str(), 0755);
  EXPECT_EQ(QLIBCProcPidFileCreate(dir.file("adir").c_str()), -1);  // rename over a directory
  EXPECT_EQ(QLIBCErrGet(), ERR_RENAME_FAILED);
  EXPECT_EQ(QLIBCProcPidFileCreate(nullptr), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  int entries = 0;
  // Counts everything except the directory made above; any other entry would be a leftover
  // temporary file.
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) entries += e.path() != dir.file("adir");
  EXPECT_EQ(entries, 0);
}

TEST(ProcAlive, ExistenceByIdAndByPidFile) {
  TempDir dir;
  const std::string pf = dir.file("init.pid");
  write_file(pf, "1\n");
  const pid_t gone = reaped_pid();
  EXPECT_EQ(QLIBCProcAlive(getpid()), 1);
  EXPECT_EQ(QLIBCProcAlive(gone), 0);
  EXPECT_EQ(QLIBCProcAlive(0), 0);            // not "my process group"
  // As a signed id this value is -1, which kill takes as every process the caller may signal.
  EXPECT_EQ(QLIBCProcAlive(0xFFFFFFFFu), 0);  // not "every process"
  EXPECT_EQ(QLIBCProcAliveByPidFile(pf.c_str()), 1);

  // As an ordinary user: init exists (EPERM) but cannot be signalled.
  pid_t p = fork();
  if (p == 0) {
    if (setresuid(65534, 65534, 65534) != 0) _exit(9);
    // The exit status packs both answers: 1 by id and 0 by pid file give 1 * 2 + 0 = 2. Status 9
    // means the ids could not be changed.
    _exit(QLIBCProcAlive(1) * 2 + QLIBCProcAliveByPidFile(pf.c_str()));
  }
  int st;
  waitpid(p, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 2);  // alive by id, not alive by pid file
}

TEST(ProcSignalByPidFile, SignalsTheNamedProcess) {
  TempDir dir;
  HeldChild child([] {});
  const std::string pf = dir.file("c.pid");
  write_file(pf, std::to_string(child.pid()) + "\n");
  ASSERT_EQ(QLIBCProcSignalByPidFile(pf.c_str(), SIGKILL), 0);
  int st;
  // Reaping here makes the id truly free; as a zombie the process would still count as existing in
  // the checks that follow.
  ASSERT_EQ(waitpid(child.pid(), &st, 0), child.pid());
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL);
  EXPECT_EQ(QLIBCProcAliveByPidFile(pf.c_str()), 0);

  // Signal 0 delivers nothing and only asks whether the process can be signalled, so these rows
  // can do no damage.
  struct {
    const char *path;
    int sig;
    int err;
  } failures[] = {
      {nullptr, 0, ERR_BAD_PARAMETER},
      {pf.c_str(), -1, ERR_BAD_PARAMETER},
      {"/nonexistent.pid", 0, ERR_OPEN_FAILED},
      {pf.c_str(), 0, ERR_UNKNOWN},  // the process is gone
  };
  for (const auto &f : failures) {
    EXPECT_EQ(QLIBCProcSignalByPidFile(f.path, f.sig), -1);
    EXPECT_EQ(QLIBCErrGet(), f.err);
  }
  write_file(pf, "0\n");  // never "every process of my group"
  // kill with id 0 reaches the caller's whole process group, so a pid file holding 0 has to be
  // refused before any signal is sent.
  EXPECT_EQ(QLIBCProcSignalByPidFile(pf.c_str(), 0), -1);
  EXPECT_EQ(QLIBCErrGet(), ERR_OPEN_FAILED);
}

TEST(OomScore, WritesTheValueAndReportsRefusals) {
  // In a child: the score is this process's own. Raising is always allowed;
  // going below 0 needs CAP_SYS_RESOURCE, and a refusal must be a failure.
  pid_t p = fork();
  // Each step leaves with its own exit status, so a failure in the parent's check tells which step
  // went wrong; 0 means all passed.
  if (p == 0) {
    auto current = [] { return std::stoi(read_file("/proc/self/oom_score_adj")); };
    // 1001 and -1001 lie just outside the kernel's range of -1000 to 1000.
    if (QLIBCProcOomScoreSet(1001) != -1 || QLIBCErrGet() != ERR_BAD_PARAMETER) _exit(1);
    if (QLIBCProcOomScoreSet(-1001) != -1 || QLIBCErrGet() != ERR_BAD_PARAMETER) _exit(2);
    if (QLIBCProcOomScoreSet(250) != 0 || current() != 250) _exit(3);
    if (QLIBCProcOomScoreSet(1000) != 0 || current() != 1000) _exit(4);
    // Finds out whether this environment may lower the score. "CapEff:" and its tab take 8
    // characters, then come 16 hex digits; shifting by the capability's number brings its bit to
    // the bottom.
    const bool mayLower = prctl(PR_CAPBSET_READ, CAP_SYS_RESOURCE) == 1 &&
                          (std::stoull(read_file("/proc/self/status").substr(
                               read_file("/proc/self/status").find("CapEff:") + 8, 16), nullptr, 16) >>
                           CAP_SYS_RESOURCE) & 1;
    const int rc = QLIBCProcOomScoreSet(-1000);
    // With the capability the new value must be in place. Without it the call must fail and the
    // 1000 from the step before must still stand.
    if (mayLower ? (rc != 0 || current() != -1000)
                 : (rc != -1 || QLIBCErrGet() != ERR_WRITE_FAILED || current() != 1000))
      _exit(5);
    // Sets a known starting value while still privileged; the last step checks that the refused
    // -500 left it alone.
    if (QLIBCProcOomScoreSet(300) != 0) _exit(6);
    if (setresuid(65534, 65534, 65534) != 0) _exit(7);
    prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);  // /proc/self is then ours to write
    if (QLIBCProcOomScoreSet(-500) != -1 || QLIBCErrGet() != ERR_WRITE_FAILED) _exit(8);
    if (current() != 300) _exit(9);
    _exit(0);
  }
  int st;
  waitpid(p, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}

TEST(ModuleIsLoad, Cases) {
  // Some directory under /sys/module exists on every kernel with sysfs.
  std::string some;
  for (const auto &e : std::filesystem::directory_iterator("/sys/module"))
    if (e.is_directory()) some = e.path().filename();
  ASSERT_FALSE(some.empty());
  // The two names with dots lead to directories that do exist, /proc and /sys, when joined to
  // /sys/module. A plain existence check would call them loaded modules, so they must be refused
  // as names.
  struct {
    std::string name;
    int rc;
    int err;
  } cases[] = {
      {some, 1, 0},
      {"no_such_module_quon", 0, 0},
      {"", -1, ERR_BAD_PARAMETER},
      {"../../proc", -1, ERR_BAD_PARAMETER},
      {"..", -1, ERR_BAD_PARAMETER},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(QLIBCModuleIsLoad(c.name.c_str()), c.rc) << c.name;
    // The error code is looked at only after a failure; "not loaded" is an ordinary answer.
    if (c.rc < 0) {
      EXPECT_EQ(QLIBCErrGet(), c.err) << c.name;
    }
  }
  EXPECT_EQ(QLIBCModuleIsLoad(nullptr), -1);
}

TEST(AmbientAllCap, RaisesThePermittedSet) {
  // Returns what follows the key on its line of the status text, or an empty string when no line
  // starts with the key.
  auto caps = [](const std::string &status, const char *key) {
    std::istringstream in(status);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind(key, 0) == 0) return line.substr(std::string(key).size());
    return std::string();
  };
  // Raised capabilities stay with the process, so a child takes them and the test process keeps
  // its own sets.
  pid_t p = fork();
  if (p == 0) {
    if (QLIBCAmbientAllCap() != 0) _exit(1);
    const std::string s = read_file("/proc/self/status");
    if (caps(s, "CapAmb:") != caps(s, "CapPrm:")) _exit(2);
    // The kernel lets a capability become ambient only when it is both permitted and inheritable,
    // so the inheritable set must have been filled as well.
    if (caps(s, "CapInh:") != caps(s, "CapPrm:")) _exit(3);
    _exit(0);
  }
  int st;
  waitpid(p, &st, 0);
  EXPECT_EQ(WEXITSTATUS(st), 0);
}
