/*
 * Remembers support_m2_all_devices in one atomic word, with a nonzero look-up result stored as 1.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::TriStateAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportM2AllDev(void) { return quon::tri_state_switch(gAnswer, "support_m2_all_devices"); }
