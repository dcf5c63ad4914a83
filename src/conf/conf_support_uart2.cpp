/*
 * Evaluates supportuart2 once; "Yes" or "YES" does not count as set.
 */
#include <quoncore/info.h>

#include "conf/detail/capability.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

extern "C" QUON_API int QLIBCSupportUart2(void) { return quon::once_exact_yes(gAnswer, "supportuart2", 512); }
