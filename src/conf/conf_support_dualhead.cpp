/*
 * Answers whether support_dual_head is yes, asking this process's memory first, then the /tmp
 * markers, then the factory file.
 */
#include <quoncore/file.h>
#include <quoncore/info.h>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "conf/detail/remembered.hpp"
#include "conf/detail/shared_tmp.hpp"

QUON_UNIT("conf_support_dualhead");

namespace {
quon::TriStateAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportDualhead(void) {
  return gAnswer.get([] {
    // The markers let every later process answer without the factory file.
    auto r = quon::answer_by_markers("/tmp/.dualhead", "/tmp/.not.dualhead", [] {
      return QLIBCFileCheckKeyValue(quon::kFactoryInfoFile, "support_dual_head", "yes", 0) == 1;
    });
    // A marker that cannot be created costs only this log line; the answer is still returned and
    // remembered.
    if (r.failed != nullptr) QUON_LOG(LOG_ERR, "Failed to touch '%s'", r.failed);
    return r.answer;
  });
}
