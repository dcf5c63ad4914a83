// Sizes of the multi-result record.
#pragma once

#include <quoncore/container.h>

#include <cstdint>

namespace quon::mresult {

inline constexpr uint64_t kHeader = sizeof(MResult);  // 24: room up to the first item and padding
inline constexpr uint64_t kInitialBytes = kHeader + 16 * 4;  // 16 items without growing

// A block size as growth computes it: rounded down to a multiple of 8, plus
// 8. False when that does not fit.
inline bool grown_size(uint64_t bytes, uint64_t *out) noexcept {
  return !__builtin_add_overflow(bytes & ~uint64_t{7}, uint64_t{8}, out);
}

// Bytes a record of n items needs (4 x n + 24); false when that wraps.
inline bool need_of(uint64_t n, uint64_t *out) noexcept {
  uint64_t items;
  return !__builtin_mul_overflow(n, uint64_t{4}, &items) && !__builtin_add_overflow(items, kHeader, out);
}

}  // namespace quon::mresult
