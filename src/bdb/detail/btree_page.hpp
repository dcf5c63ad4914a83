// The engine's btree page layout, shared by the page check and the scrub
// of written stores: a 20-byte header (page number, left and right
// sibling, flags, lower and upper bound of the free space), 16-bit offsets
// of the page's entries from byte 20, the entries packed from the page's
// end, each a 4-byte multiple long.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quon::store::btree_page {

constexpr uint32_t kHeader = 20;
constexpr uint32_t kMinPage = 512, kMaxPage = 65536;
constexpr uint32_t kMetaSize = 24;
constexpr uint32_t kInternal = 0x01, kLeaf = 0x02, kOverflow = 0x04, kTypeMask = 0x1f;
constexpr uint32_t kBigData = 0x01, kBigKey = 0x02;
constexpr uint32_t kOverflowRef = 8;  // page number and length of a chain
constexpr uint32_t kEntryHead = 9;    // two 32-bit fields and a flags byte

// Fields as the engine reads them: in the file's byte order, swapped when
// that is not the host's.
inline uint32_t load32(const unsigned char *p, bool swap) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}
inline uint32_t load16(const unsigned char *p, bool swap) noexcept {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return swap ? __builtin_bswap16(v) : v;
}

}  // namespace quon::store::btree_page
