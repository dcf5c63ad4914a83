/*
 * Answers 1 for k7_pxm set to exactly "yes" ("YES" gives 0), remembered per process.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCIsKPXM(void) { return quon::once_exact_yes(gAnswer, "k7_pxm", 16); }
