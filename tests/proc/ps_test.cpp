// Finding processes by name in /proc and stopping them.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "quon_test.hpp"

using quon_test::TempDir;
using quon_test::write_file;

namespace {

// A name no other process on the machine has.
std::string token(const char *what) {
  return std::string("quon-ps-") + what + "-" + std::to_string(getpid());
}

// /bin/sleep running under argv[0] = name; reaped (killed first if need be)
// at scope exit.
class Sleeper {
 public:
  explicit Sleeper(const std::string &name, bool ignoreTerm = false) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      if (ignoreTerm) signal(SIGTERM, SIG_IGN);  // kept across exec
      execl("/bin/sleep", name.c_str(), "60", static_cast<char *>(nullptr));
      _exit(127);
    }
    close(ready[1]);
    char c;
    (void)!read(ready[0], &c, 1);  // end of file at the exec
    close(ready[0]);
  }
  ~Sleeper() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      wait_status();
    }
  }
  pid_t pid() const { return pid_; }
  int wait_status() {
    int st = 0;
    waitpid(pid_, &st, 0);
    pid_ = -1;
    return st;
  }

 private:
  pid_t pid_ = -1;
};

std::vector<int> ps(const char *name, int cap = 4096) {
  std::vector<int> out(cap);
  const int n = QLIBCPs(name, out.data(), cap);
  if (n < 0) return {-1};
  out.resize(n);
  std::sort(out.begin(), out.end());
  return out;
}

std::set<int> proc_entries() {
  std::set<int> out;
  DIR *d = opendir("/proc");
  while (dirent *e = readdir(d))
    if (e->d_name[0] >= '1' && e->d_name[0] <= '9') out.insert(std::stoi(e->d_name));
  closedir(d);
  return out;
}

std::set<int> ps_tool_pids() {
  std::set<int> out;
  std::FILE *p = popen("ps -eo pid=", "r");
  int pid;
  while (p != nullptr && std::fscanf(p, "%d", &pid) == 1) out.insert(pid);
  if (p != nullptr) pclose(p);
  return out;
}

// Shows `text` as a process's cgroup file for the life of the object.
class FakeCgroup {
 public:
  FakeCgroup(pid_t pid, const std::string &text)
      : target_("/proc/" + std::to_string(pid) + "/cgroup"), file_(dir_.file("cgroup")) {
    write_file(file_, text);
    ok_ = mount(file_.c_str(), target_.c_str(), nullptr, MS_BIND, nullptr) == 0;
  }
  ~FakeCgroup() {
    if (ok_) umount(target_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  TempDir dir_;
  std::string target_, file_;
  bool ok_ = false;
};

}  // namespace

TEST(Ps, FindsProcessesByTheirCommandLine) {
  const std::string name = token("find");
  Sleeper a(name), b(name);
  std::vector<int> both = {a.pid(), b.pid()};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(ps(name.c_str()), both);
  // A part of the command line: the arguments read as one line.
  EXPECT_EQ(ps((name + " 60").c_str()), both);
  int one = 0;
  EXPECT_EQ(QLIBCPs(name.c_str(), &one, 1), 1);
  EXPECT_TRUE(one == a.pid() || one == b.pid());
  EXPECT_EQ(QLIBCPs(name.c_str(), nullptr, 0), 1);
  EXPECT_EQ(QLIBCPs(token("nobody").c_str(), nullptr, 0), 0);
  EXPECT_EQ(ps(token("nobody").c_str()), std::vector<int>{});
  EXPECT_EQ(ps(name.substr(1).c_str()), both);  // case-sensitive substring
  std::string upper = name;
  upper[0] = 'Q';
  EXPECT_EQ(ps(upper.c_str()), std::vector<int>{});
}

// The empty name is in every command line: the whole table, as /proc and
// ps(1) show it (every process that lived through the call is there).
TEST(Ps, EmptyNameListsTheWholeTable) {
  const std::set<int> before = proc_entries();
  const std::set<int> tool = ps_tool_pids();
  const std::vector<int> all = ps("", 1 << 16);
  const std::set<int> after = proc_entries();
  const std::set<int> got(all.begin(), all.end());
  for (int pid : before) {
    if (after.count(pid) && tool.count(pid)) {
      EXPECT_TRUE(got.count(pid)) << pid;
    }
  }
  // Each entry once (processes that came and went meanwhile may be there too).
  EXPECT_EQ(got.size(), all.size());
  EXPECT_GT(*got.begin(), 0);
  EXPECT_TRUE(got.count(getpid()));
  EXPECT_TRUE(got.count(1));
}

// Kernel threads and zombies have empty command lines; the stat line names them.
TEST(Ps, FindsProcessesWithoutCommandLineByTheirStatName) {
  std::FILE *ps2 = popen("ps -o comm= -p 2", "r");
  char comm[64] = "";
  if (ps2 != nullptr) {
    (void)!std::fgets(comm, sizeof comm, ps2);
    pclose(ps2);
  }
  if (std::strncmp(comm, "kthreadd", 8) == 0) {
    const std::vector<int> k = ps("(kthreadd)");
    EXPECT_TRUE(std::find(k.begin(), k.end(), 2) != k.end());
  }
  const std::string name = "qz" + std::to_string(getpid() % 100000);
  const pid_t zombie = fork();
  if (zombie == 0) {
    prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
    _exit(0);
  }
  // Not reaped yet: a zombie, whose command line is empty.
  for (int i = 0; i < 200; ++i) {
    std::string stat = quon_test::read_file("/proc/" + std::to_string(zombie) + "/stat");
    if (stat.find(") Z") != std::string::npos) break;
    usleep(10000);
  }
  EXPECT_EQ(ps(("(" + name + ")").c_str()), std::vector<int>{zombie});
  int st;
  waitpid(zombie, &st, 0);
  EXPECT_EQ(ps(("(" + name + ")").c_str()), std::vector<int>{});
}

TEST(Ps, LeavesOutContainerProcessesOnTheHostOnly) {
  const std::string name = token("docker");
  Sleeper host(name), boxed(name);
  FakeCgroup box(boxed.pid(), "12:pids:/docker/0123456789ab\n11:memory:/docker/0123456789ab\n");
  ASSERT_TRUE(box.ok()) << strerror(errno);
  EXPECT_EQ(ps(name.c_str()), std::vector<int>{host.pid()});
  {
    // Process 1 inside a container: every match is taken.
    FakeCgroup init(1, "0::/docker/0123456789ab\n");
    ASSERT_TRUE(init.ok()) << strerror(errno);
    std::vector<int> both = {host.pid(), boxed.pid()};
    std::sort(both.begin(), both.end());
    EXPECT_EQ(ps(name.c_str()), both);
  }
  // A process whose cgroup file yields no line counts as a container's.
  FakeCgroup empty(host.pid(), "");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(ps(name.c_str()), std::vector<int>{});
}

TEST(Ps, BadArguments) {
  int pids[2];
  struct {
    const char *name;
    int *pids;
    int cap;
  } cases[] = {{nullptr, nullptr, 0}, {nullptr, pids, 2}, {"x", pids, 0}, {"x", pids, -1}};
  for (const auto &c : cases) {
    QLIBCErrSetEx(0, nullptr, 0);
    quon_test::clear_log();
    EXPECT_EQ(QLIBCPs(c.name, c.pids, c.cap), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(quon_test::log_contains("proc_ps:")) << c.cap;
    EXPECT_TRUE(quon_test::log_contains("Bad parameters"));
  }
}

TEST(IsProcAlive, Cases) {
  const std::string name = token("alive");
  Sleeper s(name);
  EXPECT_EQ(QLIBCIsProcAlive(name.c_str()), 1);
  EXPECT_EQ(QLIBCIsProcAlive(token("gone").c_str()), 0);
  QLIBCErrSetEx(0, nullptr, 0);
  EXPECT_EQ(QLIBCIsProcAlive(nullptr), 0);
  EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
}

TEST(Kill, TermThenKillWhatStillMatches) {
  const std::string name = token("kill");
  Sleeper polite(name), stubborn(name, /*ignoreTerm=*/true);
  EXPECT_EQ(QLIBCKill(name.c_str(), 0), 2);
  const int a = polite.wait_status(), b = stubborn.wait_status();
  // SIGTERM ends the polite one at once, unless a loaded machine keeps it
  // from running within the 0.1 s before the second pass kills it.
  EXPECT_TRUE(WIFSIGNALED(a) && (WTERMSIG(a) == SIGTERM || WTERMSIG(a) == SIGKILL)) << a;
  EXPECT_TRUE(WIFSIGNALED(b) && WTERMSIG(b) == SIGKILL) << b;
}

TEST(Kill, ForceKillsAtOnce) {
  const std::string name = token("force");
  Sleeper s(name);
  EXPECT_EQ(QLIBCKill(name.c_str(), 1), 1);
  const int st = s.wait_status();
  EXPECT_TRUE(WIFSIGNALED(st) && WTERMSIG(st) == SIGKILL) << st;
  EXPECT_EQ(QLIBCKill(name.c_str(), 1), 0);  // nothing left to match
}

TEST(Kill, RefusesNullAndEmptyNames) {
  for (const char *name : {static_cast<const char *>(nullptr), ""}) {
    QLIBCErrSetEx(0, nullptr, 0);
    EXPECT_EQ(QLIBCKill(name, 1), -1);
    EXPECT_EQ(QLIBCErrGet(), ERR_BAD_PARAMETER);
  }
}
