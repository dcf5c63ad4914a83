#include <quoncore/proc.h>
#include <quoncore/str.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/line_reader.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_get_by_pid");

namespace {

// The name is the rest of the line, not one word: a thread may name itself
// "Web Content". Bounded to the field, NUL included.
bool parse_name(const char *line, ProcInfo *p) {
  // An empty name ("Name:\t") is a name too.
  const char *v = line + std::strlen("Name:");
  if (*v == '\t') ++v;
  const size_t n = std::strcspn(v, "\n");
  const size_t keep = n < sizeof p->name - 1 ? n : sizeof p->name - 1;
  std::memcpy(p->name, v, keep);
  p->name[keep] = '\0';
  return true;
}
bool parse_state(const char *line, ProcInfo *p) {
  return std::sscanf(line, "State:\t%c", &p->state) == 1;
}
bool parse_ppid(const char *line, ProcInfo *p) {
  return std::sscanf(line, "PPid:\t%d", &p->ppid) == 1;
}
bool parse_uid(const char *line, ProcInfo *p) {
  return std::sscanf(line, "Uid:\t%d\t%d\t%*d\t%*d", &p->uid, &p->euid) == 2;
}
bool parse_gid(const char *line, ProcInfo *p) {
  return std::sscanf(line, "Gid:\t%d\t%d\t%*d\t%*d", &p->gid, &p->egid) == 2;
}

struct Parser {
  const char *prefix;
  bool (*parse)(const char *, ProcInfo *);
};
constexpr Parser kParsers[] = {
    {"Name:", parse_name}, {"State:", parse_state}, {"PPid:", parse_ppid},
    {"Uid:", parse_uid},   {"Gid:", parse_gid},
};

}  // namespace

extern "C" QUON_API int QLIBCProcGetByPid(int pid, ProcInfo **ppInfo) {
  QUON_REQUIRE(pid > 0 && ppInfo != nullptr, -1);
  quon::MallocPtr<ProcInfo> info(static_cast<ProcInfo *>(std::calloc(1, sizeof(ProcInfo))));
  if (!info) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  info->pid = pid;

  char path[32];
  if (QLIBCStrSnprintf(path, sizeof path, "/proc/%d/status", pid) < 0) return -1;
  quon::UniqueFile f(std::fopen(path, "re"));
  if (!f) {
    QUON_SET_ERR(ERR_OPEN_FAILED);
    return -1;
  }
  quon::LineReader reader(f.get());
  while (reader.next()) {
    const char *line = reader.data();
    for (const Parser &p : kParsers) {
      if (std::strncmp(line, p.prefix, std::strlen(p.prefix)) != 0) continue;
      if (!p.parse(line, info.get())) {
        const quon::ErrSnapshot e = quon::err_snapshot();
        QUON_LOG(LOG_ERR, "Fail to parse %s from %s. [0x%04X %s:%d]", p.prefix, line, e.code,
                 e.unit ? e.unit : "", e.line);
        QUON_SET_ERR(ERR_UNKNOWN);
        return -1;
      }
    }
  }
  if (reader.error()) {
    // A record cut short by a failed read would look like a complete one.
    QUON_SET_ERR(ERR_READ_FAILED);
    return -1;
  }
  *ppInfo = info.release();
  return 0;
}
