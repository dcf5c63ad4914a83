/*
 * Looks up support_multipath while its word is still -1, then answers from it.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::TriStateAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportMultipath(void) { return quon::tri_state_switch(gAnswer, "support_multipath"); }
