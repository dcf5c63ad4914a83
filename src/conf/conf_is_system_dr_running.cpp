#include <quoncore/file.h>
#include <quoncore/info.h>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "conf/detail/shared_tmp.hpp"

QUON_UNIT("conf_is_system_dr_running");

// Asked at every call: the markers, not this process, remember the answer,
// so removing them outside the library is seen at once.
extern "C" QUON_API int QLIBCIsSystemDRRunning(void) {
  auto r = quon::answer_by_markers("/tmp/.systemdr.running", "/tmp/.systemdr.not.running", [] {
    return QLIBCFileCheckKeyValue(quon::kCurrentInfoFile, "runsystemdr", "yes", 0) == 1;
  });
  if (r.failed != nullptr) QUON_LOG(LOG_ERR, "Failed to touch '%s'", r.failed);
  return r.answer;
}
