#include "proc/detail/proc_text.hpp"

#include <cstdio>
#include <cstring>

namespace quon::proc_text {

namespace {

// The name is the rest of the line, not one word: a thread may name itself
// "Web Content". Bounded to the field, NUL included. An empty name
// ("Name:\t") is a name too.
bool parse_name(const char *line, ProcInfo *p) {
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
  size_t len;
  bool (*parse)(const char *, ProcInfo *);
};
constexpr Parser kParsers[] = {
    {"Name:", 5, parse_name}, {"State:", 6, parse_state}, {"PPid:", 5, parse_ppid},
    {"Uid:", 4, parse_uid},   {"Gid:", 4, parse_gid},
};

}  // namespace

LineResult parse_status_line(const char *line, ProcInfo *info, const char **prefix) noexcept {
  for (const Parser &p : kParsers) {
    if (std::strncmp(line, p.prefix, p.len) != 0) continue;
    if (!p.parse(line, info)) {
      *prefix = p.prefix;
      return LineResult::Failed;
    }
    return LineResult::Parsed;  // the prefixes exclude one another
  }
  return LineResult::NoMatch;
}

void join_args(char *buf, size_t n, size_t cap) noexcept {
  if (cap == 0) return;
  buf[cap - 1] = '\0';
  for (size_t i = 0; i + 1 < n; ++i)
    if (buf[i] == '\0') buf[i] = ' ';
}

bool cgroup_line_is_host(const char *line) noexcept {
  return line != nullptr && std::strstr(line, "docker") == nullptr;
}

}  // namespace quon::proc_text
