// The texts the kernel's process table offers under /proc, read by the
// process units: status lines, NUL-separated command lines, cgroup lines.
// Pure text functions, so outside input reaches them under a fuzzer too.
#pragma once

#include <cstddef>

#include <quoncore/proc.h>

namespace quon::proc_text {

enum class LineResult {
  NoMatch,  // no parser's prefix
  Parsed,   // the record's field(s) filled
  Failed,   // prefix matched, conversions missing; *prefix names the parser
};

// Offers one line of "/proc/<pid>/status" to the parsers "Name:", "State:",
// "PPid:", "Uid:", "Gid:" (in that order).
LineResult parse_status_line(const char *line, ProcInfo *info, const char **prefix) noexcept;

// The first n bytes of buf as one line: every NUL among the first n-1 bytes
// becomes a space (the arguments of a command line are NUL-separated and the
// last one NUL-ended). buf[cap-1] is forced to NUL; n < cap.
void join_args(char *buf, size_t n, size_t cap) noexcept;

// Whether the first line of "/proc/<pid>/cgroup" names a host process: it
// does not mention Docker. nullptr (no line) counts as a container's.
bool cgroup_line_is_host(const char *line) noexcept;

}  // namespace quon::proc_text
