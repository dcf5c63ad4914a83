// Whether a pointer lies inside a block: a text about to be stored into a
// block that growth may free, or a destination inside its own source.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quon {

// Whether p lies inside [base, base+size). Compared as integers: pointers
// into different objects have no order of their own.
inline bool within(const void *base, size_t size, const void *p) noexcept {
  auto pv = reinterpret_cast<uintptr_t>(p), bv = reinterpret_cast<uintptr_t>(base);
  return pv >= bv && pv - bv < size;
}

}  // namespace quon
