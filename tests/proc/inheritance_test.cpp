// What programs the library starts inherit from the caller: none of the
// library's own descriptors (pipes to other children among them), whichever
// way they are started.
#include <gtest/gtest.h>

#include <quoncore.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <fcntl.h>
#include <functional>
#include <set>
#include <string>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "proc_test_util.hpp"
#include "quon_test.hpp"

using proc_test::script;
using proc_test::wait_for_file;
using quon_test::TempDir;

extern char **environ;

namespace {

constexpr const char *kNone = nullptr;

// The library starts most programs with posix_spawn and forks only where the
// spawn fails. While g_refuseSpawns is set, this program's posix_spawn
// (which the library's calls reach before the C library's) fails, so the
// forking paths are taken and checked too.
std::atomic<bool> g_refuseSpawns{false};
std::atomic<int> g_spawnsRefused{0};

using SpawnFn = int (*)(pid_t *, const char *, const posix_spawn_file_actions_t *, const posix_spawnattr_t *,
                        char *const[], char *const[]);

int real_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
               const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
  static const SpawnFn real = reinterpret_cast<SpawnFn>(dlsym(RTLD_NEXT, "posix_spawn"));
  return real != nullptr ? real(pid, path, actions, attr, argv, envp) : ENOSYS;
}

std::string link_of(int fd) {
  char buf[128] = {};
  const std::string p = "/proc/self/fd/" + std::to_string(fd);
  if (readlink(p.c_str(), buf, sizeof buf - 1) < 0) return "";
  return buf;
}

// "fd target" lines of a listing written by the lister script.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    out.push_back(text.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

// In the child of a fork that returned pid: executes the lister; in the
// parent: waits for it.
void fork_and_exec(int pid, const std::string &lister, const std::string &out) {
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execl(lister.c_str(), lister.c_str(), out.c_str(), kNone);
    _exit(255);
  }
  int st;
  EXPECT_EQ(waitpid(pid, &st, 0), pid);
}

}  // namespace

extern "C" int posix_spawn(pid_t *pid, const char *path, const posix_spawn_file_actions_t *actions,
                           const posix_spawnattr_t *attr, char *const argv[], char *const envp[]) {
  if (g_refuseSpawns.load()) {
    ++g_spawnsRefused;
    return EAGAIN;
  }
  return real_spawn(pid, path, actions, attr, argv, envp);
}

// While pipes to other children are open (their caller ends without
// close-on-exec, as a pipe opened without "e" has them) and a named lock is
// held (its stream is not close-on-exec either), a program started in any
// of the library's ways lists its own descriptors: none of those pipes and
// no lock file is among them. A program that kept a "w" pipe's end would
// make the pipe's close wait until that program ends. A by-file lock is held
// too: none of the library's programs gets it either. A program the caller
// spawns itself inherits all three; one it forks first gets the pipes and
// the by-file lock only (the fork handler closes the lock files). Each start is checked once as it
// usually goes and once with every spawn failing, where the library forks.
TEST(Inheritance, ProgramsStartedEveryWayHoldNoPipeOrLockOfTheCaller) {
  TempDir dir;
  // The shell lists its own descriptors as it got them.
  const std::string lister =
      script(dir.file("lister.sh"),
             "for f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink $f)\"; done > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"");

  mkdir(QUON_LOCK_DIR, 0755);
  ASSERT_EQ(QLIBCFileLock(0x806, 0), 0);
  const std::string lockFile = QUON_LOCK_DIR "/lock_quoninfo";
  // A by-file lock, as the caller holds it: the library's programs close it
  // too, a program the caller starts itself inherits it.
  const std::string byFile = dir.file("by-file.lock");
  int byFileFd = -1;
  ASSERT_EQ(QLIBCFileLockByFile(byFile.c_str(), 1, &byFileFd), 1);

  FILE *feeding = QLIBCPopen("/bin/cat", "w", kNone);
  FILE *reading = QLIBCPopen("/bin/cat", "r", kNone);
  FILE *keeping = QLIBCPopen("/bin/cat", "we", kNone);
  ASSERT_TRUE(feeding != nullptr && reading != nullptr && keeping != nullptr);
  std::set<std::string> pipes;
  for (FILE *fp : {feeding, reading, keeping}) pipes.insert(link_of(fileno(fp)));
  ASSERT_EQ(pipes.size(), 3u);
  for (const std::string &p : pipes) ASSERT_EQ(p.rfind("pipe:", 0), 0u) << p;
  const std::set<std::string> callerPipes = {link_of(fileno(feeding)), link_of(fileno(reading))};

  struct Start {
    const char *how;
    std::function<void(const std::string &out)> run;
    bool callersPipes = false;  // the caller starts the program itself
    bool lock = false;
  } starts[] = {
      {"QLIBCExecv waiting",
       [&](const std::string &out) {
         char *argv[] = {const_cast<char *>(lister.c_str()), const_cast<char *>(out.c_str()), nullptr};
         EXPECT_EQ(QLIBCExecv(lister.c_str(), argv, 1), 0);
       }},
      {"QLIBCExecv detached",
       [&](const std::string &out) {
         char *argv[] = {const_cast<char *>(lister.c_str()), const_cast<char *>(out.c_str()), nullptr};
         EXPECT_EQ(QLIBCExecv(lister.c_str(), argv, 0), 0);
       }},
      {"QLIBCExecl", [&](const std::string &out) { EXPECT_EQ(QLIBCExecl(lister.c_str(), 0, out.c_str(), kNone), 0); }},
      {"QLIBCExecl closing the lock files",
       [&](const std::string &out) {
         EXPECT_EQ(QLIBCExecl(lister.c_str(), PROC_FORK_CLOSE_LOCKS, out.c_str(), kNone), 0);
       }},
      // Detached, so through the forking path rather than a spawn.
      {"QLIBCExecl detached",
       [&](const std::string &out) { QLIBCExecl(lister.c_str(), PROC_FORK_DETACH, out.c_str(), kNone); }},
      {"QLIBCExecl detached, closing the lock files",
       [&](const std::string &out) {
         QLIBCExecl(lister.c_str(), PROC_FORK_DETACH | PROC_FORK_CLOSE_LOCKS, out.c_str(), kNone);
       }},
      {"QLIBCExec",
       [&](const std::string &out) { EXPECT_EQ(QLIBCExec(lister.c_str(), out.c_str(), kNone, kNone, kNone), 0); }},
      {"QLIBCBackgroundExec",
       [&](const std::string &out) {
         const int pid = QLIBCBackgroundExec(lister.c_str(), out.c_str(), kNone, kNone, kNone);
         ASSERT_GT(pid, 0);
         int st;
         EXPECT_EQ(waitpid(pid, &st, 0), pid);
       }},
      {"QLIBCTimedExecWithEnv",
       [&](const std::string &out) { EXPECT_EQ(QLIBCTimedExecWithEnv(30, lister.c_str(), out.c_str(), kNone), 0); }},
      {"QLIBCPopen",
       [&](const std::string &out) {
         FILE *fp = QLIBCPopen(lister.c_str(), "r", out.c_str(), kNone);
         ASSERT_NE(fp, nullptr);
         EXPECT_EQ(QLIBCPclose(fp), 0);
       }},
      {"QUONProcRun",
       [&](const std::string &out) {
         char *argv[] = {const_cast<char *>(lister.c_str()), const_cast<char *>(out.c_str()), nullptr};
         QuonRunResult r{};
         ASSERT_EQ(QUONProcRun(argv, nullptr, 0, 30000, nullptr, 0, nullptr, 0, &r), 0);
         EXPECT_EQ(r.nEnd, QUON_RUN_EXITED);
         EXPECT_EQ(r.nStatus, 0);
       }},
      {"QLIBCProcFork", [&](const std::string &out) { fork_and_exec(QLIBCProcFork(), lister, out); }},
      {"the caller's own fork and exec", [&](const std::string &out) { fork_and_exec(QLIBCProcForkEx(0), lister, out); },
       true},
      {"the caller's own spawn",
       [&](const std::string &out) {
         char *argv[] = {const_cast<char *>(lister.c_str()), const_cast<char *>(out.c_str()), nullptr};
         pid_t pid;
         ASSERT_EQ(real_spawn(&pid, lister.c_str(), nullptr, nullptr, argv, environ), 0);
         int st;
         EXPECT_EQ(waitpid(pid, &st, 0), pid);
       },
       true, true},
  };
  int n = 0;
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "every spawn failing" : "spawns working");
    g_refuseSpawns = refuse;
    g_spawnsRefused = 0;
    for (const Start &s : starts) {
      SCOPED_TRACE(s.how);
      const std::string out = dir.file("fds" + std::to_string(n++));
      s.run(out);
      const std::string listing = wait_for_file(out);
      ASSERT_FALSE(listing.empty());
      std::set<std::string> held;
      for (const std::string &line : lines_of(listing)) {
        const std::string target = line.substr(line.find(' ') + 1);
        if (pipes.count(target) != 0 || target == lockFile || target == byFile) held.insert(target);
      }
      std::set<std::string> want;
      if (s.callersPipes) want = callerPipes;
      if (s.callersPipes) want.insert(byFile);
      if (s.lock) want.insert(lockFile);
      EXPECT_EQ(held, want) << listing;
    }
    g_refuseSpawns = false;
    // The failing spawns were tried, and the programs ran all the same.
    if (refuse) {
      EXPECT_GT(g_spawnsRefused.load(), 0);
    }
  }
  for (FILE *fp : {feeding, reading, keeping}) EXPECT_EQ(QLIBCPclose(fp), 0);
  EXPECT_EQ(QLIBCFileUnlock(0x800), 0);
  EXPECT_EQ(QLIBCFileUnlockByFile(byFileFd), 1);
}

// The id of this process's child running `comm` once it runs it (bounded
// wait), or -1.
pid_t child_running(const std::string &comm) {
  for (int i = 0; i < 400; ++i) {
    for (const auto &e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "stat");
      std::string line;
      if (!std::getline(in, line)) continue;
      const auto open = line.find('('), close = line.rfind(')');
      if (open == std::string::npos || close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 2));
      char state;
      pid_t ppid = 0;
      rest >> state >> ppid;
      if (ppid == getpid() && line.substr(open + 1, close - open - 1) == comm) return std::stoi(name);
    }
    usleep(5000);
  }
  return -1;
}

// A pipe child whose /dev/null cannot be opened never hands the program the
// caller's own streams: with the descriptors nearly used up it still gets
// /dev/null, and with no /dev/null at all those streams are closed.
TEST(Inheritance, PipeChildNeverPassesOnTheCallersStreams) {
  struct Case {
    const char *name;
    const char *mode;
    bool noDevNull;  // else: only two descriptors left
    const char *want;
  } cases[] = {
      {"read, two descriptors left", "r", false, "0 /dev/null\n2 /dev/null\n"},
      {"write, two descriptors left", "w", false, "1 /dev/null\n2 /dev/null\n"},
      {"read, no /dev/null", "r", true, "0 closed\n2 closed\n"},
      {"write, no /dev/null", "w", true, "1 closed\n2 closed\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string marker = dir.file("caller-stream");
    const bool read = c.mode[0] == 'r';
    // The streams that should be /dev/null.
    const int checked[2] = {read ? 0 : 1, 2};
    int report[2];
    ASSERT_EQ(pipe2(report, O_CLOEXEC), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(report[0]);
      // The caller's streams are a file the program must not get.
      const int m = open(marker.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (m < 0) _exit(10);
      for (int fd = 0; fd <= 2; ++fd) dup2(m, fd);
      close(m);
      if (c.noDevNull) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
          _exit(11);
      } else {
        // Exactly two free descriptors: the pipe's two ends.
        const std::set<int> open = proc_test::open_fds();
        const rlim_t limit = static_cast<rlim_t>(*open.rbegin()) + 3;
        for (int fd = 3; fd < static_cast<int>(limit) - 2; ++fd)
          if (open.count(fd) == 0 && dup3(0, fd, O_CLOEXEC) < 0) _exit(12);
        struct rlimit rl;
        getrlimit(RLIMIT_NOFILE, &rl);
        rl.rlim_cur = limit;
        if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(13);
      }
      FILE *fp = QLIBCPopen("/bin/sleep", c.mode, "30", kNone);
      if (fp == nullptr) _exit(14);
      // Room again for looking at the program.
      struct rlimit rl;
      getrlimit(RLIMIT_NOFILE, &rl);
      rl.rlim_cur = rl.rlim_max;
      setrlimit(RLIMIT_NOFILE, &rl);
      const pid_t prog = child_running("sleep");
      if (prog < 0) _exit(15);
      // While the program starts, its loader and locale set-up briefly hold
      // files of their own on a free (closed) number: look again until each
      // checked stream is closed, /dev/null or the caller's file.
      std::string got;
      for (int tries = 0; tries < 500; ++tries) {
        got.clear();
        bool settled = true;
        for (int fd : checked) {
          char buf[256] = {};
          const std::string link = "/proc/" + std::to_string(prog) + "/fd/" + std::to_string(fd);
          const std::string to = readlink(link.c_str(), buf, sizeof buf - 1) < 0 ? "closed" : buf;
          settled = settled && (to == "closed" || to == "/dev/null" || to == marker);
          got += std::to_string(fd) + " " + to + "\n";
        }
        if (settled) break;
        usleep(10000);
      }
      if (write(report[1], got.data(), got.size()) != static_cast<ssize_t>(got.size())) _exit(16);
      kill(prog, SIGKILL);
      QLIBCPclose(fp);
      _exit(0);
    }
    close(report[1]);
    std::string got;
    char buf[256];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    close(report[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    ASSERT_TRUE(WIFEXITED(st));
    ASSERT_EQ(WEXITSTATUS(st), 0);
    EXPECT_EQ(got, c.want);
  }
}

namespace {

// The descriptors of process pid that name path.
int descriptors_of(pid_t pid, const std::string &path) {
  int n = 0;
  std::error_code ec;
  for (const auto &e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    char buf[4096] = {};
    if (readlink(e.path().c_str(), buf, sizeof buf - 1) > 0 && path == buf) ++n;
  }
  return n;
}

}  // namespace

// A holder takes a by-file lock (each of the three ways) and starts a
// long-running program (each of the library's ways); the program holds no
// descriptor of the lock file, so killing the holder with SIGKILL frees the
// lock while the program still runs. Each start once as it usually goes
// and once with every spawn failing.
TEST(Inheritance, ByFileLockEndsWithItsHolderWhateverItStarted) {
  TempDir dir;
  const std::string lock = dir.file("held.lock");
  const std::string pidFile = dir.file("program.pid");
  // Writes its id, then sleeps with the descriptors it got.
  const std::string prog = script(dir.file("prog.sh"), "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 30");
  const char *p = prog.c_str(), *out = pidFile.c_str();
  struct Start {
    const char *how;
    std::function<void()> run;  // in the holder: starts the program (may wait for it)
  } starts[] = {
      {"QLIBCExecv waiting",
       [&] {
         char *argv[] = {const_cast<char *>(p), const_cast<char *>(out), nullptr};
         QLIBCExecv(p, argv, 1);
       }},
      {"QLIBCExecv detached",
       [&] {
         char *argv[] = {const_cast<char *>(p), const_cast<char *>(out), nullptr};
         QLIBCExecv(p, argv, 0);
       }},
      {"QLIBCExecl", [&] { QLIBCExecl(p, 0, out, kNone); }},
      {"QLIBCExecl detached", [&] { QLIBCExecl(p, PROC_FORK_DETACH, out, kNone); }},
      {"QLIBCExec", [&] { QLIBCExec(p, out, kNone, kNone, kNone); }},
      {"QLIBCBackgroundExec", [&] { QLIBCBackgroundExec(p, out, kNone, kNone, kNone); }},
      {"QLIBCTimedExecWithEnv", [&] { QLIBCTimedExecWithEnv(60, p, out, kNone); }},
      {"QLIBCPopen", [&] { QLIBCPopen(p, "r", out, kNone); }},
      {"QUONProcRun",
       [&] {
         char *argv[] = {const_cast<char *>(p), const_cast<char *>(out), nullptr};
         QuonRunResult r;
         QUONProcRun(argv, nullptr, 0, 0, nullptr, 0, nullptr, 0, &r);
       }},
      {"QUONProcRunEx",
       [&] {
         char *argv[] = {const_cast<char *>(p), const_cast<char *>(out), nullptr};
         QuonRunOptions o{};
         o.cbSize = sizeof o;
         QuonRunExResult r{};
         r.cbSize = sizeof r;
         QUONProcRunEx(argv, &o, &r);
       }},
  };
  struct Take {
    const char *how;
    bool (*take)(const char *path, int *fd);
  } takes[] = {
      {"QLIBCFileLockByFile", [](const char *path, int *fd) { return QLIBCFileLockByFile(path, 1, fd) == 1; }},
      {"QLIBCFileLockTimeByFile",
       [](const char *path, int *fd) { return QLIBCFileLockTimeByFile(path, 1, 1, fd) == 1; }},
      {"QUONFileLockPath",
       [](const char *path, int *fd) { return QUONFileLockPath(path, QUON_LOCK_EX, 1000, fd) == 0; }},
  };
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "every spawn failing" : "spawns working");
    for (const Take &t : takes) {
      SCOPED_TRACE(t.how);
      for (const Start &s : starts) {
        SCOPED_TRACE(s.how);
        unlink(pidFile.c_str());
        int ready[2];
        ASSERT_EQ(pipe2(ready, O_CLOEXEC), 0);
        const pid_t holder = fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
          g_refuseSpawns = refuse;
          int fd = -1;
          const char ok = t.take(lock.c_str(), &fd) ? 1 : 0;
          if (write(ready[1], &ok, 1) != 1 || !ok) _exit(1);
          s.run();
          pause();  // holding the lock until killed
          _exit(0);
        }
        close(ready[1]);
        char ok = 0;
        ASSERT_EQ(read(ready[0], &ok, 1), 1);
        close(ready[0]);
        ASSERT_EQ(ok, 1);
        const pid_t program = std::stoi(wait_for_file(pidFile));
        ASSERT_GT(program, 0);
        EXPECT_EQ(descriptors_of(program, lock), 0);
        EXPECT_GT(descriptors_of(holder, lock), 0);
        // Held while the holder lives.
        int probe = -1;
        EXPECT_EQ(QLIBCFileLockByFile(lock.c_str(), 1, &probe), 0);
        ASSERT_EQ(kill(holder, SIGKILL), 0);
        int st;
        ASSERT_EQ(waitpid(holder, &st, 0), holder);
        // Free at once, and the program still runs.
        EXPECT_EQ(QLIBCFileLockByFile(lock.c_str(), 1, &probe), 1);
        EXPECT_EQ(kill(program, 0), 0);
        if (probe >= 0) QLIBCFileUnlockByFile(probe);
        kill(program, SIGKILL);
      }
    }
  }
}
