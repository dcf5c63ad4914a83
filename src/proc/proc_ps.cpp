#include <quoncore/proc.h>
#include <quoncore/str.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "internal/error.hpp"
#include "internal/line_reader.hpp"
#include "proc/detail/proc_text.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_ps");

namespace {

constexpr size_t kTextSize = 256;

struct DirCloser {
  void operator()(DIR *d) const noexcept { ::closedir(d); }
};

// Whether the process runs on the host, judged by its first cgroup line. A
// process whose file cannot be read counts as a container's.
bool host_process(unsigned pid) {
  char path[24];
  if (QLIBCStrSnprintf(path, sizeof path, "/proc/%u/cgroup", pid) < 0) return false;
  quon::UniqueFile f(std::fopen(path, "re"));
  if (!f) return false;
  quon::LineReader reader(f.get());
  return quon::proc_text::cgroup_line_is_host(reader.next() ? reader.data() : nullptr);
}

// Reads the first bytes of "/proc/<pid>/<what>" as one line into buf.
// Records ERR_OPEN_FAILED or ERR_READ_FAILED for a process that is gone.
bool read_joined(unsigned pid, const char *what, char (&buf)[kTextSize]) {
  char path[40];
  if (QLIBCStrSnprintf(path, sizeof path, "/proc/%u/%s", pid, what) < 0) return false;
  quon::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return false;
  }
  std::memset(buf, 0, sizeof buf);
  ssize_t n;
  do {
    n = ::read(fd.get(), buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    QUON_SET_ERR(ERR_READ_FAILED);
    return false;
  }
  quon::proc_text::join_args(buf, static_cast<size_t>(n), sizeof buf);
  return true;
}

// A process id from a /proc entry name, or 0 for anything else.
unsigned pid_of(const char *name) {
  if (*name < '1' || *name > '9') return 0;
  errno = 0;
  char *end = nullptr;
  const long v = std::strtol(name, &end, 10);
  if (errno != 0 || *end != '\0' || v <= 0 || v > 0x7fffffffL) return 0;
  return static_cast<unsigned>(v);
}

bool matches(unsigned pid, const char *szName) {
  char text[kTextSize];
  if (!read_joined(pid, "cmdline", text)) return false;
  if (std::strstr(text, szName) != nullptr) return true;
  // Kernel threads have an empty command line; their stat line names them.
  if (!read_joined(pid, "stat", text)) return false;
  return std::strstr(text, szName) != nullptr;
}

}  // namespace

extern "C" QUON_API int QLIBCPs(const char *szName, int *pids, int cPids) {
  if (szName == nullptr || (pids != nullptr && cPids < 1)) {
    QUON_LOG(LOG_ERR, "Bad parameters");
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return -1;
  }
  // The entries are read as the kernel lists them: its /proc already is a
  // snapshot-per-read listing, and its entry types need no stat each.
  std::unique_ptr<DIR, DirCloser> dir(::opendir("/proc"));
  if (!dir) {
    QUON_LOG(LOG_ERR, "Fail to enum /proc");
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  // On the host, processes inside containers are none of the caller's business.
  const bool hostOnly = host_process(1);

  int count = 0;
  for (;;) {
    errno = 0;
    const struct dirent *e = ::readdir(dir.get());
    if (e == nullptr) {
      if (errno != 0) {
        QUON_LOG(LOG_ERR, "Fail to enum /proc");
        QUON_SET_ERR(ERR_READ_FAILED);
        return -1;
      }
      break;
    }
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    const unsigned pid = pid_of(e->d_name);
    if (pid == 0 || !matches(pid, szName)) continue;
    if (hostOnly && !host_process(pid)) continue;
    if (pids == nullptr) return 1;
    pids[count++] = static_cast<int>(pid);
    if (count == cPids) return count;
  }
  return count;
}
