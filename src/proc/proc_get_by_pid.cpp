/*
 * Fills a process record from /proc/<pid>/status, feeding the parser one line at a time. The
 * record stays owned here until the whole file has been read, so a failure leaves *ppInfo
 * untouched; on success the caller owns it and releases it with QLIBCProcFree.
 */
#include <quoncore/proc.h>
#include <quoncore/str.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/line_reader.hpp"
#include "proc/detail/proc_text.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_get_by_pid");

extern "C" QUON_API int QLIBCProcGetByPid(int pid, ProcInfo **ppInfo) {
  QUON_REQUIRE(pid > 0 && ppInfo != nullptr, -1);
  // Zeroed, so a field that no status line sets stays 0.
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
    const char *prefix = "";
    if (quon::proc_text::parse_status_line(line, info.get(), &prefix) ==
        quon::proc_text::LineResult::Failed) {
      // The parser's own error is copied for the log first, because the caller then gets
      // ERR_UNKNOWN in its place.
      const quon::ErrSnapshot e = quon::err_snapshot();
      QUON_LOG(LOG_ERR, "Fail to parse %s from %s. [0x%04X %s:%d]", prefix, line, e.code,
               e.unit ? e.unit : "", e.line);
      QUON_SET_ERR(ERR_UNKNOWN);
      return -1;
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
