/*
 * Answers the support_disk_intf_check switch from memory after the first evaluation.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportDiskIntfCheck(void) { return quon::once_switch(gAnswer, "support_disk_intf_check"); }
