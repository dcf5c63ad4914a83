/*
 * Holds the supportportmappingv2 answer in a single word; racing first calls may each evaluate.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::TriStateAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportPortMappingV2(void) { return quon::tri_state_switch(gAnswer, "supportportmappingv2"); }
