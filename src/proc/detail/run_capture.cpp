#include "proc/detail/run_capture.hpp"

#include <cerrno>
#include <cstdint>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "internal/raii.hpp"
#include "proc/detail/start.hpp"

extern char **environ;

namespace quon::run {

std::atomic<bool> force_fallback{false};

void Sink::take(const char *data, size_t n) noexcept {
  total += n;
  if (cap == 0) return;
  const size_t room = cap - 1 - stored;
  const size_t keep = n < room ? n : room;
  std::memcpy(buf + stored, data, keep);
  stored += keep;
}

namespace {

// ---- the child, between its creation and exec ----
//
// The new-kernel child is created by a raw clone3, so no fork handler of
// the C library (or of a sanitizer) has run in it: it uses raw system calls
// only, touching no lock any other thread of the caller might have held.

struct ChildPlan {
  const char *path;
  char *const *argv;
  char *const *envp;
  int in = -1;        // for descriptor 0
  int out = -1;       // for 1
  int err = -1;       // for 2
  int report = -1;    // close-on-exec pipe: receives errno if exec fails
};

long sys(long nr, long a = 0, long b = 0, long c = 0, long d = 0) noexcept {
  return ::syscall(nr, a, b, c, d);
}

// The kernel's own sigaction layout, for rt_sigaction without the C library.
struct KernelSigaction {
  void (*handler)(int);
  unsigned long flags;
  void (*restorer)(void);
  unsigned long mask;
};

[[noreturn]] void child_fail(int report) noexcept {
  const int e = errno;
  sys(SYS_write, report, reinterpret_cast<long>(&e), sizeof e);
  sys(SYS_exit_group, 127);
  __builtin_unreachable();
}

// Puts `fd` on `target` with close-on-exec off. The sources were first moved
// above 2 (see child_main), so a source is never already its own target.
bool place(int fd, int target) noexcept { return sys(SYS_dup3, fd, target, 0) == target; }

void close_from(int first, int keep) noexcept {
  // Two ranges around the report pipe, which closes itself at exec.
  bool ok = true;
  if (keep > first) ok = sys(SYS_close_range, first, keep - 1, 0) == 0;
  if (ok && sys(SYS_close_range, keep + 1, ~0u, 0) == 0) return;
  struct rlimit lim {};
  long limit = 65536;
  if (sys(SYS_getrlimit, RLIMIT_NOFILE, reinterpret_cast<long>(&lim)) == 0 && lim.rlim_cur != RLIM_INFINITY)
    limit = static_cast<long>(lim.rlim_cur);
  for (long fd = first; fd < limit; ++fd)
    if (fd != keep) sys(SYS_close, fd);
}

[[noreturn]] void child_main(const ChildPlan &p) noexcept {
  sys(SYS_setpgid, 0, 0);
  // Every action at its default (an ignored SIGPIPE of the caller must not
  // reach the program); the mask stays full until just before exec.
  KernelSigaction dfl{};
  for (int sig = 1; sig < 65; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&dfl), 0, 8);
  // Move the three sources above 2 first: one of them may itself be 0, 1 or
  // 2 when the caller runs with a standard descriptor closed.
  const int src[3] = {p.in, p.out, p.err};
  int high[3];
  for (int i = 0; i < 3; ++i) {
    high[i] = src[i] < 0 ? -1 : static_cast<int>(sys(SYS_fcntl, src[i], F_DUPFD_CLOEXEC, 3));
    if (src[i] >= 0 && high[i] < 0) child_fail(p.report);
  }
  for (int i = 0; i < 3; ++i)
    if (high[i] >= 0 && !place(high[i], i)) child_fail(p.report);
  close_from(3, p.report);
  unsigned long none = 0;
  sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(&none), 0, 8);
  sys(SYS_execve, reinterpret_cast<long>(p.path), reinterpret_cast<long>(p.argv),
      reinterpret_cast<long>(p.envp != nullptr ? p.envp : environ));
  child_fail(p.report);
}

// ---- starting ----

struct Started {
  pid_t pid = -1;
  UniqueFd pidfd;  // empty on the fallback path
};

[[noreturn]] void raw_child(const void *ctx) noexcept { child_main(*static_cast<const ChildPlan *>(ctx)); }

// 0, or ERR_FORK_FAILED with errno.
int start(const ChildPlan &plan, Started &s) noexcept {
  int pidfd = -1;
  const pid_t pid = start_program({.path = plan.path,
                                   .argv = plan.argv,
                                   .raw = raw_child,
                                   .rawCtx = &plan,
                                   .pidfd = &pidfd,
                                   .noClone3 = force_fallback.load(std::memory_order_relaxed)});
  if (pid < 0) return ERR_FORK_FAILED;
  s.pid = pid;
  s.pidfd.reset(pidfd);
  return 0;
}

// ---- waiting and collecting ----

long long now_ns() noexcept {
  struct timespec ts {};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

pid_t reap(pid_t pid, int *status, int options) noexcept {
  pid_t r;
  do {
    r = ::waitpid(pid, status, options);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The process descriptor's record of an ended process (Linux 6.15 and
// later keep the wait status there, also after someone else reaped it).
// Only the fields up to the status, the record's first version.
struct PidfdInfo {
  uint64_t mask;
  uint64_t cgroupid;
  uint32_t ids[11];  // pid, tgid, ppid, and the real/effective/saved/fs user and group ids
  int32_t exitCode;
};
static_assert(sizeof(PidfdInfo) == 64, "first version of the record");
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr uint64_t kPidfdInfoExit = 1ull << 3;

// The status the process descriptor kept, once the reaping that recorded it
// is done. A child reaped by the kernel (SIGCHLD ignored) or by a handler of
// the caller leaves the wait a moment before its status is recorded, so the
// record is asked for again until it is there (bounded: 2 s).
bool status_from_pidfd(int pidfd, int *status) noexcept {
  struct pollfd p {pidfd, POLLIN, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
  for (int attempt = 0; attempt < 3000; ++attempt) {
    PidfdInfo info {};
    info.mask = kPidfdInfoExit;
    const int r = ::ioctl(pidfd, kPidfdGetInfo, &info);
    if (r == 0 && (info.mask & kPidfdInfoExit) != 0) {
      *status = info.exitCode;
      return true;
    }
    // A kernel without the record (before 6.15) never has it.
    if (r != 0 && errno != ESRCH) break;
    if (attempt < 1000) {
      ::sched_yield();
    } else {
      struct timespec ms = {0, 1000000};
      ::nanosleep(&ms, nullptr);
    }
  }
  errno = ECHILD;
  return false;
}

// Waits for the child's end and gives its wait status. False (errno set)
// when the child was reaped elsewhere and the kernel kept no status.
bool final_status(const Started &child, int *status) noexcept {
  if (reap(child.pid, status, 0) == child.pid) return true;
  if (errno != ECHILD || !child.pidfd) return false;
  return status_from_pidfd(child.pidfd.get(), status);
}

bool still_running(const Started &child) noexcept {
  if (!child.pidfd) return true;  // not reaped by us yet: the id is still the child's
  struct pollfd p {child.pidfd.get(), POLLIN, 0};
  return ::poll(&p, 1, 0) == 0;
}

// Sends sig to the child and its process group (the child may have left
// the group); with any signal but SIGKILL and SIGCONT, SIGCONT follows, so a
// stopped program gets it too. Not to a child that ended: a group whose
// leader was reaped elsewhere may have lost its id.
void signal_child(const Started &child, int sig) noexcept {
  if (!still_running(child)) return;
  ::kill(child.pid, sig);
  ::kill(-child.pid, sig);
  if (sig != SIGKILL && sig != SIGCONT) {
    ::kill(child.pid, SIGCONT);
    ::kill(-child.pid, SIGCONT);
  }
}

// Reads what is there now. False once the pipe is at its end (or broken).
bool drain(int fd, Sink &sink) noexcept {
  char chunk[16384];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0) {
      sink.take(chunk, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && errno == EAGAIN;
  }
}

// The exec report: errno of a failed exec, or 0 once exec closed the pipe.
int exec_report(int fd) noexcept {
  int e = 0;
  ssize_t n;
  do {
    n = ::read(fd, &e, sizeof e);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof e) ? e : 0;
}

int code_for_exec_errno(int e) noexcept {
  if (e == ENOENT || e == ENOTDIR) return ERR_NO_SUCH_FILE;
  if (e == EACCES || e == EPERM) return ERR_PERMISSION_DENIED;
  return ERR_SYSTEM;
}

bool make_pipe(UniqueFd &readEnd, UniqueFd &writeEnd, bool nonblockingRead) noexcept {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd.reset(fds[0]);
  writeEnd.reset(fds[1]);
  return !nonblockingRead || ::fcntl(fds[0], F_SETFL, O_NONBLOCK) == 0;
}

}  // namespace

int run(const Request &req, Sink &out, Sink &err, Ended &end) noexcept {
  const bool captureOut = (req.flags & QUON_RUN_INHERIT_STDOUT) == 0;
  const bool merge = (req.flags & QUON_RUN_MERGE_STDERR) != 0;
  const bool captureErr = !merge && (req.flags & QUON_RUN_INHERIT_STDERR) == 0;

  UniqueFd outRead, outWrite, errRead, errWrite, reportRead, reportWrite, devnull;
  if ((captureOut && !make_pipe(outRead, outWrite, true)) || (captureErr && !make_pipe(errRead, errWrite, true)) ||
      !make_pipe(reportRead, reportWrite, false))
    return ERR_SYSTEM;
  if ((req.flags & QUON_RUN_INHERIT_STDIN) == 0) {
    devnull.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!devnull) return ERR_SYSTEM;
  }

  ChildPlan plan{req.path, req.argv, req.envp};
  // -1: the descriptor is inherited as it is (even closed).
  plan.in = devnull ? devnull.get() : -1;
  plan.out = captureOut ? outWrite.get() : -1;
  if (merge)
    plan.err = captureOut ? outWrite.get() : 1;
  else
    plan.err = captureErr ? errWrite.get() : -1;
  plan.report = reportWrite.get();

  const long long started = now_ns();
  Started child;
  if (const int outcome = start(plan, child); outcome != 0) return outcome;
  outWrite.reset();
  errWrite.reset();
  reportWrite.reset();
  devnull.reset();

  int status = 0;
  if (const int e = exec_report(reportRead.get()); e != 0) {
    final_status(child, &status);
    errno = e;
    return code_for_exec_errno(e);
  }

  const bool byPidfd = static_cast<bool>(child.pidfd);
  // The next step's time (0: none): the limit, then the kill-after delay.
  long long deadline = req.nsTimeout > 0 ? started + req.nsTimeout : 0;
  long long tick = 1000000;  // fallback poll interval: quick for short children, at most 64 ms
  bool ended = false;
  end.timedOut = end.killed = false;
  while (!ended) {
    struct pollfd fds[3];
    int nfds = 0, outAt = -1, errAt = -1, pidAt = -1;
    if (outRead) outAt = nfds, fds[nfds++] = {outRead.get(), POLLIN, 0};
    if (errRead) errAt = nfds, fds[nfds++] = {errRead.get(), POLLIN, 0};
    if (byPidfd) pidAt = nfds, fds[nfds++] = {child.pidfd.get(), POLLIN, 0};

    long long wait = -1;
    if (deadline != 0) {
      const long long left = deadline - now_ns();
      if (left <= 0) {
        if (!end.timedOut) {
          end.timedOut = true;
          signal_child(child, req.signal);
          end.killed = req.signal == SIGKILL;
          deadline = (end.killed || req.nsKillAfter < 0) ? 0 : now_ns() + req.nsKillAfter;
        } else {
          signal_child(child, SIGKILL);
          end.killed = true;
          deadline = 0;
        }
        continue;
      }
      wait = left;
    }
    if (!byPidfd) {
      wait = (wait < 0 || wait > tick) ? tick : wait;
      tick = tick < 64000000 ? tick * 2 : 64000000;
    }
    struct timespec ts {};
    ts.tv_sec = static_cast<time_t>(wait / 1000000000);
    ts.tv_nsec = static_cast<long>(wait % 1000000000);
    const int n = ::ppoll(fds, static_cast<nfds_t>(nfds), wait < 0 ? nullptr : &ts, nullptr);
    if (n < 0 && errno != EINTR) {
      const int e = errno;
      signal_child(child, SIGKILL);
      final_status(child, &status);
      errno = e;
      return ERR_SYSTEM;
    }
    if (n > 0) {
      if (outAt >= 0 && fds[outAt].revents != 0 && !drain(outRead.get(), out)) outRead.reset();
      if (errAt >= 0 && fds[errAt].revents != 0 && !drain(errRead.get(), err)) errRead.reset();
    }
    if (byPidfd) {
      ended = n > 0 && fds[pidAt].revents != 0;
    } else {
      const pid_t r = reap(child.pid, &status, WNOHANG);
      if (r < 0) return ERR_SYSTEM;  // ECHILD: reaped elsewhere (SIGCHLD ignored, a handler)
      if (r == child.pid) ended = true;
    }
  }
  if (byPidfd && !final_status(child, &status)) return ERR_SYSTEM;
  // What the child wrote before it ended is in the pipes now; whatever its
  // descendants write later is not waited for.
  if (outRead) drain(outRead.get(), out);
  if (errRead) drain(errRead.get(), err);
  out.finish();
  err.finish();

  end.status = status;
  return 0;
}

int run_argv(char *const *argv, Request req, Sink &out, Sink &err, Ended &end) noexcept {
  out.finish();
  err.finish();
  MallocPtr<char> resolved;
  req.path = argv[0];
  req.argv = argv;
  if ((req.flags & QUON_RUN_SEARCH_PATH) != 0 && std::strchr(argv[0], '/') == nullptr) {
    char *found = nullptr;
    if (const int o = search_path(argv[0], &found)) return o;
    resolved.reset(found);
    req.path = found;
  }
  return run(req, out, err, end);
}

int search_path(const char *name, char **resolved) noexcept {
  const char *path = std::getenv("PATH");
  if (path == nullptr) path = "/bin:/usr/bin";
  const size_t nameLen = std::strlen(name);
  bool denied = false;
  for (const char *p = path;; ) {
    const char *colon = std::strchr(p, ':');
    const size_t dirLen = colon != nullptr ? static_cast<size_t>(colon - p) : std::strlen(p);
    // An empty element is the working directory, as the shell has it.
    MallocPtr<char> cand(static_cast<char *>(std::malloc(dirLen + nameLen + 3)));
    if (!cand) return ERR_OUT_OF_MEMORY;
    char *c = cand.get();
    if (dirLen == 0) {
      c[0] = '.';
      c[1] = '/';
      std::memcpy(c + 2, name, nameLen + 1);
    } else {
      std::memcpy(c, p, dirLen);
      c[dirLen] = '/';
      std::memcpy(c + dirLen + 1, name, nameLen + 1);
    }
    struct stat st {};
    if (::stat(c, &st) == 0 && S_ISREG(st.st_mode)) {
      if (::access(c, X_OK) == 0) {
        *resolved = cand.release();
        return 0;
      }
      denied = true;
    }
    if (colon == nullptr) break;
    p = colon + 1;
  }
  errno = denied ? EACCES : ENOENT;
  return denied ? ERR_PERMISSION_DENIED : ERR_NO_SUCH_FILE;
}

}  // namespace quon::run
