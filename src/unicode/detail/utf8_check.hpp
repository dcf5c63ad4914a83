// The well-formedness test of the plain comparison: both sides are checked
// 32 bytes per step, their common beginning once, so that the check costs
// little beside the collation itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace quon::uni {

// The two walks: one character at a time, and 32 bytes per step, which
// needs 256-bit byte shuffles (has_block_walk()). The one for this
// processor is chosen at the first call.
bool both_bytewise(const uint8_t *a, size_t na, const uint8_t *b, size_t nb) noexcept;
__attribute__((target("avx2"))) bool both_by_blocks(const uint8_t *a, size_t na, const uint8_t *b,
                                                    size_t nb) noexcept;
bool has_block_walk() noexcept;
using WellFormedCheck = bool (*)(const uint8_t *, size_t, const uint8_t *, size_t) noexcept;
extern std::atomic<WellFormedCheck> g_well_formed;

// Whether a[0, na) and b[0, nb) are both UTF-8 that ICU's conversion to
// UTF-16 accepts: no ill-formed or truncated sequence, no overlong form, no
// encoded surrogate, nothing above U+10FFFF. A zero byte counts as a
// character.
inline bool both_utf8_well_formed(const char *a, size_t na, const char *b, size_t nb) noexcept {
  return g_well_formed.load(std::memory_order_relaxed)(reinterpret_cast<const uint8_t *>(a), na,
                                                        reinterpret_cast<const uint8_t *>(b), nb);
}

}  // namespace quon::uni
