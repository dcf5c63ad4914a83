/*
 * Keeps the first answer for support_internal_volume_by_nvme in an atomic mark and answer pair.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportInternalVolumeByNvme(void) { return quon::once_switch(gAnswer, "support_internal_volume_by_nvme"); }
