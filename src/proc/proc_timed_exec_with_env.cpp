#include <quoncore/proc.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <ctime>
#include <fcntl.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include "proc/detail/child.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "proc/detail/start.hpp"

QUON_UNIT("proc_timed_exec_with_env");

namespace {

constexpr int kMaxArgs = 30;
// Longer limits wait as long as this one (68 years): the deadline and the
// select timeout are then always representable.
constexpr unsigned long kLongestLimit = 0x7FFFFFFFul;

// The wake-up pipe's write end, for the handler; -1 outside a call.
std::atomic<int> g_wakeFd{-1};

void wake_on_sigchld(int) {
  const int saved = errno;
  const char zero = 0;
  const ssize_t ignored = ::write(g_wakeFd.load(std::memory_order_relaxed), &zero, 1);
  (void)ignored;
  errno = saved;
}

// One call per process at a time (the pipe and the SIGCHLD action are
// process-wide). The holder is a process id rather than a flag, so that a
// child forked by another thread during a call does not inherit a lock
// that nobody in it will ever release.
std::atomic<pid_t> g_owner{0};

class OneCallAtATime {
 public:
  OneCallAtATime() noexcept {
    const pid_t me = ::getpid();
    for (;;) {
      pid_t cur = g_owner.load(std::memory_order_acquire);
      if ((cur == 0 || cur != me) && g_owner.compare_exchange_weak(cur, me, std::memory_order_acq_rel))
        return;
      if (cur == me) {
        struct timespec ms = {0, 1000 * 1000};
        ::nanosleep(&ms, nullptr);
      }
    }
  }
  ~OneCallAtATime() { g_owner.store(0, std::memory_order_release); }
  OneCallAtATime(const OneCallAtATime &) = delete;
  OneCallAtATime &operator=(const OneCallAtATime &) = delete;
};

double now_seconds() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void drain(int fd) {
  char buf[4096];
  while (::read(fd, buf, sizeof buf) > 0) {
  }
}

// For the length of a call: SIGCHLD writes a byte to a non-blocking pipe,
// so the wait can sleep in select and still wake when a child ends. The
// caller's action comes back before the pipe closes, so the handler never
// writes to a closed (or reused) descriptor.
class WakeOnChild {
 public:
  WakeOnChild() noexcept {
    ::sigaction(SIGCHLD, nullptr, &saved_);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return;
    read_.reset(ends[0]);
    write_.reset(ends[1]);
    g_wakeFd.store(ends[1], std::memory_order_relaxed);
    struct sigaction wake {};
    wake.sa_handler = wake_on_sigchld;
    wake.sa_flags = SA_RESTART;  // other threads' calls go on undisturbed
    sigemptyset(&wake.sa_mask);
    ::sigaction(SIGCHLD, &wake, nullptr);
    hooked_ = true;
  }
  ~WakeOnChild() {
    if (!hooked_) return;
    ::sigaction(SIGCHLD, &saved_, nullptr);
    g_wakeFd.store(-1, std::memory_order_relaxed);
  }
  WakeOnChild(const WakeOnChild &) = delete;
  WakeOnChild &operator=(const WakeOnChild &) = delete;
  bool hooked() const noexcept { return hooked_; }
  int fd() const noexcept { return read_.get(); }

 private:
  struct sigaction saved_ {};
  quon::UniqueFd read_, write_;
  bool hooked_ = false;
};

// How the wait for the program ended.
enum class Waited { kExited, kTimedOut, kLost };

// Waits until the program ends or the time is up, its status in *status.
// Another child's end, or any interruption, only wakes the loop: the limit
// always holds. kLost: the program was reaped elsewhere, or nothing is left
// to wait with and the plain wait failed; its outcome is unknown.
Waited wait_within(pid_t pid, int wakeFd, unsigned long seconds, int *status) {
  const unsigned long limit = seconds < kLongestLimit ? seconds : kLongestLimit;
  const double deadline = now_seconds() + static_cast<double>(limit);
  for (;;) {
    const pid_t r = ::waitpid(pid, status, WNOHANG);
    if (r == pid) return Waited::kExited;
    if (r < 0 && errno != EINTR) return Waited::kLost;
    const double left = deadline - now_seconds();
    if (left <= 0) return Waited::kTimedOut;
    fd_set rd;
    FD_ZERO(&rd);
    FD_SET(wakeFd, &rd);
    struct timeval tv;
    tv.tv_sec = static_cast<time_t>(left);
    tv.tv_usec = static_cast<suseconds_t>((left - static_cast<double>(tv.tv_sec)) * 1e6);
    const int s = ::select(wakeFd + 1, &rd, nullptr, nullptr, &tv);
    if (s > 0) drain(wakeFd);
    // Nothing left to wait with but the wait itself.
    if (s < 0 && errno != EINTR) return quon::wait_for(pid, status) == pid ? Waited::kExited : Waited::kLost;
  }
}

// Stops the program and everything it started in its session's group.
void kill_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  ::kill(pid, SIGTERM);
  ::usleep(500);
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

}  // namespace

extern "C" QUON_API int QLIBCTimedExecWithEnv(unsigned long ulSecTimeout, const char *szfProg, ...) {
  QUON_CHECK_ARG(0 < ulSecTimeout, -1);
  QUON_CHECK_ARG(((void *)0) != szfProg, -1);
  QUON_CHECK_ARG(0 != *szfProg, -1);

  char *argv[kMaxArgs + 2] = {const_cast<char *>(szfProg)};
  va_list ap;
  va_start(ap, szfProg);
  int n = 0;
  const char *arg;
  while ((arg = va_arg(ap, const char *)) != nullptr && n < kMaxArgs) argv[++n] = const_cast<char *>(arg);
  va_end(ap);
  // Running the program with an argument silently dropped could do
  // something else than asked; refuse instead.
  if (arg != nullptr) {
    QUON_LOG(LOG_ERR, "Too many arguments (at most %d)", kMaxArgs);
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }

  OneCallAtATime serialised;
  quon::KeepChildReapable reapable;
  WakeOnChild wake;
  if (!wake.hooked()) {
    QUON_LOG(LOG_ERR, "Set flag on pipe fd failed (%m)");
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }

  const pid_t pid = quon::start_program(
      {.path = szfProg,
       .argv = argv,
       .flags = PROC_FORK_NULL_STDIO | PROC_FORK_SETSID | PROC_FORK_CHDIR_ROOT,
       .flush = false});
  if (pid < 0) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }

  int status = 0;
  const Waited waited = wait_within(pid, wake.fd(), ulSecTimeout, &status);
  if (waited == Waited::kLost) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  if (waited == Waited::kTimedOut) {
    kill_group(pid);
    const bool reaped = quon::wait_for(pid, &status) == pid;
    QUON_SET_ERR(ERR_TIMEOUT);
    if (!reaped) {
      QUON_SET_ERR(ERR_SYSTEM);
      return -1;
    }
    return 0;
  }
  if (!WIFEXITED(status)) {
    QUON_SET_ERR(ERR_SYSTEM);
    return -1;
  }
  return WEXITSTATUS(status);
}
