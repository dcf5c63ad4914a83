/*
 * Remembers the first support_buzzer look-up, so a later change needs a new process.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportBuzzer(void) { return quon::once_switch(gAnswer, "support_buzzer"); }
