#include <quoncore/proc.h>

#include <cstdarg>
#include <cstdlib>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("proc_popen");

extern "C" QUON_API FILE *QLIBCPopen(const char *szPath, const char *szMode, ...) {
  QUON_REQUIRE(szPath != nullptr && szMode != nullptr, nullptr);
  va_list ap;
  va_start(ap, szMode);
  size_t count = 0;
  va_list counter;
  va_copy(counter, ap);
  while (va_arg(counter, const char *) != nullptr) ++count;
  va_end(counter);

  quon::MallocPtr<char *> argv(static_cast<char **>(std::calloc(count + 2, sizeof(char *))));
  if (!argv) {
    va_end(ap);
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  argv.get()[0] = const_cast<char *>(szPath);
  for (size_t i = 1; i <= count; ++i) argv.get()[i] = const_cast<char *>(va_arg(ap, const char *));
  va_end(ap);
  return QLIBCPopenv(szPath, szMode, argv.get());
}
