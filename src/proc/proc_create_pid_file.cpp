#include <quoncore/proc.h>
#include <quoncore/str.h>

#include <unistd.h>

#include "internal/error.hpp"
#include "internal/outcome.hpp"
#include "internal/replace_file.hpp"

QUON_UNIT("proc_create_pid_file");

extern "C" QUON_API int QLIBCProcPidFileCreate(const char *szPidFile) {
  QUON_REQUIRE(szPidFile != nullptr && *szPidFile != '\0', -1);
  char text[32];
  const int len = QLIBCStrSnprintf(text, sizeof text, "%ld\n", static_cast<long>(::getpid()));
  if (len < 0) return -1;

  // Replaced whole: a reader sees the old id or the new one, never an empty
  // or half-written file, and a symbolic link planted at the path is
  // replaced rather than followed. The old file is not read.
  quon::Replacement file(szPidFile);
  if (int e = file.create(quon::NewFile::with_mode(0644))) QUON_FAIL_WITH(e, -1);
  if (int e = file.write(text, static_cast<size_t>(len))) QUON_FAIL_WITH(e, -1);
  if (int e = file.commit()) QUON_FAIL_WITH(e, -1);
  QUON_WARN_DIR_SYNC(file.dir_sync_errno(), szPidFile);
  return 0;
}
