// The engine behind QUONProcRun and QUONProcRunEx: starting a child, and
// collecting its output and its end under a time limit.
#pragma once

#include <quoncore/ext.h>

#include <atomic>
#include <cstddef>
#include <sys/types.h>
#include <sys/wait.h>

namespace quon::run {

// Tests set this to take the old-kernel path (fork, waitpid poll) on a
// kernel that has the new one. Never set by the library itself.
extern std::atomic<bool> force_fallback;

// One capture buffer: at most cap - 1 bytes kept, then a NUL.
struct Sink {
  char *buf = nullptr;
  size_t cap = 0;
  size_t stored = 0;
  size_t total = 0;
  void take(const char *data, size_t n) noexcept;
  void finish() noexcept {
    if (cap > 0) buf[stored] = '\0';
  }
};

struct Request {
  const char *path = nullptr;   // resolved program path
  char *const *argv = nullptr;
  char *const *envp = nullptr;  // nullptr: the caller's environment
  unsigned flags;      // QUON_RUN_*
  long long nsTimeout;    // 0: none
  int signal;             // sent to the child and its group at the limit
  long long nsKillAfter;  // from that signal to SIGKILL; negative: never
};

// How the child ended.
struct Ended {
  int status;     // its wait status
  bool timedOut;  // the limit passed and the signal was sent
  bool killed;    // SIGKILL was sent (as the signal, or after the delay)
};

// How the child itself ended, as the results say it: QUON_RUN_EXITED with
// the exit status, or QUON_RUN_SIGNALED with the signal number.
inline int child_end(const Ended &e, int *status) noexcept {
  if (WIFSIGNALED(e.status)) {
    *status = WTERMSIG(e.status);
    return QUON_RUN_SIGNALED;
  }
  *status = WEXITSTATUS(e.status);
  return QUON_RUN_EXITED;
}

// Outcome: 0, or an ERR_* code for the unit to record (errno tells why).
// Every output the child wrote before it ended is in out and err, which are
// NUL-terminated.
int run(const Request &req, Sink &out, Sink &err, Ended &ended) noexcept;

// run() for argv (req.path and req.argv are set here): argv[0] is looked up
// by search_path when req.flags hold QUON_RUN_SEARCH_PATH and it has no
// '/'. The sinks are NUL-terminated on every path.
int run_argv(char *const *argv, Request req, Sink &out, Sink &err, Ended &end) noexcept;

// The flags both entry points know.
constexpr unsigned kKnownFlags = QUON_RUN_SEARCH_PATH | QUON_RUN_MERGE_STDERR | QUON_RUN_INHERIT_STDIN |
                                 QUON_RUN_INHERIT_STDOUT | QUON_RUN_INHERIT_STDERR;

// argv[0] looked up as execvp does (first executable regular file in PATH,
// "/bin:/usr/bin" when PATH is unset). Writes a malloc'ed path to *resolved.
// Outcome: 0, ERR_OUT_OF_MEMORY, ERR_NO_SUCH_FILE or ERR_PERMISSION_DENIED
// (errno ENOENT or EACCES).
int search_path(const char *name, char **resolved) noexcept;

}  // namespace quon::run
