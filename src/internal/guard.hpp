// No exception crosses the C boundary: units that use throwing C++ facilities
// run their body through guarded(), which turns std::bad_alloc into
// ERR_OUT_OF_MEMORY and anything else into ERR_UNKNOWN.
#pragma once

#include <new>
#include <utility>

#include "internal/error.hpp"

namespace quon {

template <class R, class F>
R guarded(const char *unit, int line, R failval, F &&body) noexcept {
  try {
    return std::forward<F>(body)();
  } catch (const std::bad_alloc &) {
    QLIBCErrSetEx(ERR_OUT_OF_MEMORY, unit, line);
  } catch (...) {
    QLIBCErrSetEx(ERR_UNKNOWN, unit, line);
  }
  return failval;
}

}  // namespace quon

#define QUON_GUARDED(failval, ...) ::quon::guarded(kQuonUnit, __LINE__, (failval), __VA_ARGS__)
