// The engine behind QUONProcRun: starting a child that sends no SIGCHLD,
// and collecting its output under a time limit.
#pragma once

#include <quoncore/ext.h>

#include <atomic>
#include <cstddef>
#include <sys/types.h>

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
  const char *path;    // resolved program path
  char *const *argv;
  char *const *envp;   // nullptr: the caller's environment
  unsigned flags;
  int msTimeout;       // 0: none
};

// Outcome: 0, or an ERR_* code for the unit to record (errno tells why).
int run(const Request &req, Sink &out, Sink &err, QuonRunResult &result) noexcept;

// argv[0] looked up as execvp does (first executable regular file in PATH,
// "/bin:/usr/bin" when PATH is unset). Writes a malloc'ed path to *resolved.
// Outcome: 0, ERR_OUT_OF_MEMORY, ERR_NO_SUCH_FILE or ERR_PERMISSION_DENIED
// (errno ENOENT or EACCES).
int search_path(const char *name, char **resolved) noexcept;

}  // namespace quon::run
