#include "proc/detail/start.hpp"

#include <quoncore/proc.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/sched.h>
#include <spawn.h>
#include <sys/apparmor.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/lock_files.hpp"
#include "internal/raii.hpp"
#include "proc/detail/child.hpp"
#include "proc/detail/pipe_list.hpp"

extern char **environ;

namespace quon {
namespace {

void flush_streams(unsigned flags) noexcept {
  if (flags & PROC_FORK_FLUSH_STD) {
    std::fflush(stdout);
    std::fflush(stderr);
  } else {
    std::fflush(nullptr);
  }
}

// ---- the spawn ----

// A PATH-only environment, as a child with a cleared environment gets it.
// envp() points into this object.
class PathOnlyEnv {
 public:
  PathOnlyEnv() noexcept {
    const char *path = std::getenv("PATH");
    if (path == nullptr) return;
    const size_t n = std::strlen(path);
    entry_ = static_cast<char *>(std::malloc(n + 6));
    if (entry_ == nullptr) {
      ok_ = false;
      return;
    }
    std::memcpy(entry_, "PATH=", 5);
    std::memcpy(entry_ + 5, path, n + 1);
    env_[0] = entry_;
  }
  ~PathOnlyEnv() { std::free(entry_); }
  PathOnlyEnv(const PathOnlyEnv &) = delete;
  PathOnlyEnv &operator=(const PathOnlyEnv &) = delete;
  bool ok() const noexcept { return ok_; }
  char *const *envp() const noexcept { return env_; }

 private:
  char *entry_ = nullptr;
  char *env_[2] = {nullptr, nullptr};
  bool ok_ = true;
};

constexpr unsigned kSpawnable = PROC_FORK_FLUSH_STD | PROC_EXEC_RAW_STATUS | PROC_FORK_NULL_STDIO |
                                PROC_FORK_CLEAR_ENV | PROC_FORK_SETSID | PROC_FORK_CHDIR_ROOT |
                                PROC_FORK_RESET_PRIORITY | PROC_FORK_CLOSE_LOCKS;

// Whether posix_spawn can prepare this child exactly as the fork would: no
// step of the child's own, a nice value of 0 that needs no reset, and the
// lock files closed at the exec.
bool spawnable(const StartPlan &plan) noexcept {
  if (plan.wire != nullptr || plan.unconfined || (plan.flags & ~kSpawnable) != 0) return false;
  if (plan.flags & PROC_FORK_RESET_PRIORITY) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, 0);
    if (nice != 0 || errno != 0) return false;
  }
  return true;
}

// The child's id, or -1 when the spawn did not happen or the program could
// not be executed: the forking path then gives the exact outcome (the fork
// failure or the child's exit status) and costs nothing on the paths that
// matter. No pipe of the caller, no lock file of the library and no by-file
// lock descriptor reaches the program: a forked child closes them all, so a
// spawned one must not get them either.
pid_t try_spawn(const StartPlan &plan) noexcept {
  PathOnlyEnv pathOnly;
  if (!pathOnly.ok()) return -1;
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  ScopeExit freeActions([&] { ::posix_spawn_file_actions_destroy(&actions); });
  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) return -1;
  ScopeExit freeAttr([&] { ::posix_spawnattr_destroy(&attr); });

  // Opened here rather than by a spawn action: a failed open must leave the
  // streams as they are, not fail the start.
  UniqueFd devnull;
  if (plan.flags & PROC_FORK_NULL_STDIO) {
    devnull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devnull) {
      for (int fd = 0; fd <= 2; ++fd)
        if (::posix_spawn_file_actions_adddup2(&actions, devnull.get(), fd) != 0) return -1;
    }
  }
  if ((plan.flags & PROC_FORK_CHDIR_ROOT) && ::posix_spawn_file_actions_addchdir_np(&actions, "/") != 0)
    return -1;
  if ((plan.flags & PROC_FORK_SETSID) && ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID) != 0) return -1;

  pid_t pid = -1;
  char *const *envp = (plan.flags & PROC_FORK_CLEAR_ENV) ? pathOnly.envp() : environ;
  ScopeExit endLocks([] { end_spawn_without_lock_files(); });
  if (begin_spawn_without_lock_files(&actions) != 0) return -1;
  // The pipe list stays as it is until the program runs, so every pipe
  // opened before it is closed in it and every one opened after it is still
  // close-on-exec when it starts.
  SpinLock &pipes = pipes::lock();
  pipes.lock();
  int e = pipes::add_close_actions(&actions);
  if (e == 0) e = ::posix_spawn(&pid, plan.path, &actions, &attr, plan.argv, envp);
  pipes.unlock();
  return e == 0 ? pid : -1;
}

// ---- the fork ----

void clear_env_to_path() noexcept {
  const char *path = std::getenv("PATH");
  // clearenv may release the storage the value lives in.
  char *copy = path != nullptr ? ::strdup(path) : nullptr;
  ::clearenv();
  if (copy != nullptr) {
    ::setenv("PATH", copy, 1);
    std::free(copy);
  }
}

// The child's preparation, in the flag table's order.
void prepare_child(unsigned flags) noexcept {
  if (flags & PROC_FORK_RESET_PRIORITY) ::setpriority(PRIO_PROCESS, 0, 0);
  if (flags & PROC_FORK_CLEAR_ENV) clear_env_to_path();
  if (flags & (PROC_FORK_CLOSE_LOCKS | PROC_FORK_CLOSE_FDS)) close_lock_files_for_exec();
  if (flags & PROC_FORK_NULL_STDIO) child::null_stdio();
  if (flags & PROC_FORK_CLOSE_FDS) {
    ::closelog();
    child::close_fds_from(3);
  }
  if (flags & PROC_FORK_DETACH) {
    const pid_t grandchild = ::fork();
    if (grandchild < 0) {
      // Logged as the fork unit's: QLIBCProcForkEx's step, whoever asked.
      log_at(LOG_ERR, "proc_fork", __LINE__, "Failed to fork(). errno=[%d/%m]", errno);
      ::_exit(255);
    }
    if (grandchild > 0) ::_exit(0);
    ::usleep(1);
  }
  if (flags & PROC_FORK_SETSID) ::setsid();
  if (flags & PROC_FORK_CHDIR_ROOT) {
    if (::chdir("/") != 0) return;  // the last step: nothing to skip
  }
}

// ---- the raw child ----

// Blocks every signal for the duration, so no handler of the caller runs in
// a raw child before it has reset the actions.
class AllSignalsBlocked {
 public:
  AllSignalsBlocked() noexcept {
    sigset_t all;
    sigfillset(&all);
    ok_ = ::pthread_sigmask(SIG_SETMASK, &all, &old_) == 0;
  }
  ~AllSignalsBlocked() {
    if (ok_) ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  AllSignalsBlocked(const AllSignalsBlocked &) = delete;
  AllSignalsBlocked &operator=(const AllSignalsBlocked &) = delete;

 private:
  sigset_t old_;
  bool ok_ = false;
};

// The raw child's body; a body that returns must not go on as the parent.
[[noreturn]] void run_raw(const StartPlan &plan) noexcept {
  plan.raw(plan.rawCtx);
  ::syscall(SYS_exit_group, 127);
  __builtin_unreachable();
}

pid_t start_raw(const StartPlan &plan) noexcept {
  AllSignalsBlocked blocked;
  *plan.pidfd = -1;
  if (!plan.noClone3) {
    // The process descriptor comes with the child, atomically: even a child
    // that ends at once and is reaped by the kernel (SIGCHLD ignored) or by
    // a handler of the caller leaves a descriptor that tells its end.
    int pidfd = -1;
    struct clone_args args {};
    args.flags = CLONE_PIDFD;
    args.pidfd = reinterpret_cast<unsigned long>(&pidfd);
    args.exit_signal = SIGCHLD;
    const long pid = ::syscall(SYS_clone3, &args, sizeof args);
    if (pid == 0) run_raw(plan);
    if (pid > 0) {
      *plan.pidfd = pidfd;
      return static_cast<pid_t>(pid);
    }
    // ENOSYS: a kernel before 5.3; EPERM: a filter that forbids clone3.
    if (errno != ENOSYS && errno != EPERM && errno != EINVAL) return kForkFailed;
  }
  const pid_t pid = ::fork();
  if (pid == 0) run_raw(plan);
  return pid < 0 ? kForkFailed : pid;
}

// The forked child's steps after its preparation, then the program. _exit
// throughout: the child must not run the caller's exit handlers or flush
// the stdio buffers it copied from the caller.
[[noreturn]] void run_child(const StartPlan &plan, bool unconfined) noexcept {
  if (unconfined && ::aa_change_onexec("unconfined") != 0)
    log_at(LOG_ERR, "proc_popen", __LINE__, "AppArmor: change unconfined profile failed [%m]");
  pipes::close_listed_in_child();
  close_by_file_locks_for_exec();
  if (plan.wire != nullptr) plan.wire(plan.wireCtx);
  if ((plan.flags & PROC_EXEC_AMBIENT_CAPS) && QLIBCAmbientAllCap() != 0) ::_exit(plan.failStatus);
  if ((plan.flags & PROC_EXEC_CREDENTIALS) && !credentials_allow(plan.credentials, plan.path))
    ::_exit(plan.failStatus);
  ::execv(plan.path, plan.argv);
  ::_exit(plan.failStatus);
}

}  // namespace

int fork_prepared(unsigned flags, bool flush) noexcept {
  if (flush) flush_streams(flags);
  const pid_t pid = pipes::fork_with_list();
  if (pid < 0) return kForkFailed;
  if (pid == 0) {
    prepare_child(flags);
    return 0;
  }
  if ((flags & PROC_FORK_DETACH) == 0) return pid;

  int status = 0;
  if (wait_for(pid, &status) < 0) return errno == ECHILD ? 1 : kDetachFailed;
  return ((status >> 8) & 0xff) == 0 ? 1 : kDetachFailed;
}

pid_t start_program(const StartPlan &plan) noexcept {
  if (plan.raw != nullptr) return start_raw(plan);
  if (plan.flush) flush_streams(plan.flags);
  if (spawnable(plan)) {
    const pid_t pid = try_spawn(plan);
    if (pid > 0) return pid;
  }
  // Asked here, not in the child: probing the system is no business of a
  // freshly forked child.
  const bool unconfined = plan.unconfined && ::aa_is_enabled() != 0;
  const int r = fork_prepared(plan.flags, false);
  if (r != 0) return r;
  run_child(plan, unconfined);
}

}  // namespace quon
