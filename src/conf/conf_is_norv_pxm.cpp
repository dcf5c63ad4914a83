/*
 * Evaluates norv_pxm once per process; the match with "yes" is case-sensitive.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCIsNorvPXM(void) { return quon::once_exact_yes(gAnswer, "norv_pxm", 16); }
