/*
 * Looks up sata_deep_sleep_en once, accepting "yes" in any letter case, and remembers the answer.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSataDeepSleepEn(void) { return quon::once_switch(gAnswer, "sata_deep_sleep_en"); }
