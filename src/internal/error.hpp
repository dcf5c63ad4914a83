// Error recording and logging used by every unit.
//
// A unit names itself once with QUON_UNIT("unit_name"); the macros below then
// record that name with the line of the failing check, in one place.
#pragma once

#include <quoncore/common.h>
#include <quoncore/error.h>
#include <syslog.h>

#define QUON_UNIT(name) [[maybe_unused]] static constexpr const char kQuonUnit[] = name

namespace quon {

// Every library diagnostic goes through here: "%s:%d " + text, to the
// process's own syslog connection.
void log_at(int priority, const char *unit, int line, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// The inner error state as a log suffix "[0x%04X %s:%d]".
struct ErrSnapshot {
  int code;
  const char *unit;
  int line;
};
inline ErrSnapshot err_snapshot() noexcept {
  return {QLIBCErrGet(), QLIBCErrorGetFile(), QLIBCErrorGetLine()};
}
// Puts a snapshot back: for a unit whose inner step failed and then, tried
// again, succeeded, so the call leaves the state as a success does.
inline void err_restore(const ErrSnapshot &s) noexcept {
  QLIBCErrSetEx(static_cast<unsigned>(s.code), s.unit, s.line);
}

}  // namespace quon

// Record a code with this unit and line.
#define QUON_SET_ERR(code) QLIBCErrSetEx((code), kQuonUnit, __LINE__)

// Log a line at a priority; the "%s:%d " prefix is added here.
#define QUON_LOG(prio, fmt, ...) ::quon::log_at((prio), kQuonUnit, __LINE__, fmt, ##__VA_ARGS__)

// Argument check that logs before recording ERR_BAD_PARAMETER. The condition
// is printed as written, so write it in the form the log should show,
// e.g. QUON_CHECK_ARG(((void *)0) != szFile, -1).
#define QUON_CHECK_ARG(cond, failval)                                               \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      QUON_LOG(LOG_ERR, "Invaild Argument (%s)=[%d]\n", #cond, 0);                  \
      QUON_SET_ERR(ERR_BAD_PARAMETER);                                              \
      return failval;                                                               \
    }                                                                               \
  } while (0)

// Silent argument check.
#define QUON_REQUIRE(cond, failval)         \
  do {                                      \
    if (!(cond)) {                          \
      QUON_SET_ERR(ERR_BAD_PARAMETER);      \
      return failval;                       \
    }                                       \
  } while (0)
