// Size arithmetic for sizes computed from input: fail instead of wrapping.
#pragma once

#include <climits>
#include <cstddef>
#include <optional>

namespace quon {

template <class T>
[[nodiscard]] inline bool add_overflows(T a, T b, T *out) noexcept {
  return __builtin_add_overflow(a, b, out);
}
template <class T>
[[nodiscard]] inline bool mul_overflows(T a, T b, T *out) noexcept {
  return __builtin_mul_overflow(a, b, out);
}

// A byte count as the interface's 32-bit signed size, if it fits.
inline std::optional<int> to_int_size(size_t n) noexcept {
  if (n > static_cast<size_t>(INT_MAX)) return std::nullopt;
  return static_cast<int>(n);
}

}  // namespace quon
