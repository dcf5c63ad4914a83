#include "internal/error.hpp"

#include <cstdarg>
#include <cstdio>

namespace quon {

void log_at(int priority, const char *unit, int line, const char *fmt, ...) {
  // One syslog call per diagnostic; overlong texts are cut, never overrun.
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  syslog(priority, "%s:%d %s", unit ? unit : "(null)", line, text);
}

}  // namespace quon
