// Process-table texts from outside (a status file, a stat or command line, a
// cgroup line): the status parsers never read or write out of bounds, keep
// the name terminated within its field and agree with the line's prefix;
// joining a command line leaves one terminated line.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.hpp"
#include "internal/line_reader.hpp"
#include "proc/detail/proc_text.hpp"

namespace {

constexpr const char *kPrefixes[] = {"Name:", "State:", "PPid:", "Uid:", "Gid:"};

bool has_prefix(const char *line) {
  for (const char *p : kPrefixes)
    if (std::strncmp(line, p, std::strlen(p)) == 0) return true;
  return false;
}

void status_lines(const uint8_t *data, size_t size) {
  quon_fuzz::MemFile file(data, size);
  if (!file.ok()) return;
  std::FILE *f = std::fopen(file.path(), "re");
  if (f == nullptr) return;
  quon::LineReader reader(f);
  ProcInfo info{};
  while (reader.next()) {
    const char *line = reader.data();
    const char *prefix = nullptr;
    const auto r = quon::proc_text::parse_status_line(line, &info, &prefix);
    if (::strnlen(info.name, sizeof info.name) >= sizeof info.name) std::abort();
    if ((r == quon::proc_text::LineResult::NoMatch) == has_prefix(line)) std::abort();
    if (r == quon::proc_text::LineResult::Failed &&
        (prefix == nullptr || std::strncmp(line, prefix, std::strlen(prefix)) != 0))
      std::abort();
    if (r == quon::proc_text::LineResult::Parsed && std::strncmp(line, "Name:", 5) == 0) {
      // The stored name is the start of the value, as much as fits.
      const char *v = line + 5 + (line[5] == '\t');
      if (std::strncmp(info.name, v, std::strlen(info.name)) != 0) std::abort();
      const size_t want = std::strcspn(v, "\n");
      if (std::strlen(info.name) != (want < 15 ? want : 15)) std::abort();
    }
  }
  std::fclose(f);
}

void joined(const uint8_t *data, size_t size) {
  char buf[256];
  std::memset(buf, 0, sizeof buf);
  const size_t n = size < sizeof buf ? size : sizeof buf;
  std::memcpy(buf, data, n);
  quon::proc_text::join_args(buf, n, sizeof buf);
  // One line: no NUL before the last byte read (and the last byte forced).
  const size_t len = std::strlen(buf);
  const size_t least = n == 0 ? 0 : (n - 1 < sizeof buf - 1 ? n - 1 : sizeof buf - 1);
  if (len < least || len > sizeof buf - 1) std::abort();
  const std::string text(buf, len);
  if (quon::proc_text::cgroup_line_is_host(text.c_str()) && text.find("docker") != std::string::npos)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  status_lines(data, size);
  joined(data, size);
  if (quon::proc_text::cgroup_line_is_host(nullptr)) std::abort();
  return 0;
}
