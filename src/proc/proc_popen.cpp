/*
 * Gathers the variadic arguments into a vector for QLIBCPopenv. The vector is freed on return,
 * which is fine because the forked child execs from its own copy.
 */
#include <quoncore/proc.h>

#include <cstdarg>

#include "proc/detail/arg_vector.hpp"
#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_popen");

extern "C" QUON_API FILE *QLIBCPopen(const char *szPath, const char *szMode, ...) {
  QUON_REQUIRE(szPath != nullptr && szMode != nullptr, nullptr);
  va_list ap;
  va_start(ap, szMode);
  quon::MallocPtr<char *> argv(quon::arg_vector(szPath, ap));
  va_end(ap);
  if (!argv) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  return QLIBCPopenv(szPath, szMode, argv.get());
}
