/*
 * Hashes a key by summing its four-byte groups, wrapping at 32 bits, and reducing the sum to a
 * slot index. Bytes are tested one by one, so nothing past the terminator is read.
 */
#include <quoncore/container.h>

#include <cstdint>

extern "C" QUON_API int QLIBCRadixHashCode(const char *szKey, int nSlot) {
  if (szKey == nullptr || nSlot <= 0) return -1;
  // Little-endian groups of four bytes; a short last group has zero high bytes.
  auto p = reinterpret_cast<const unsigned char *>(szKey);
  uint32_t sum = 0;
  for (;;) {
    if (p[0] == 0) break;
    if (p[1] == 0) {
      sum += p[0];
      break;
    }
    if (p[2] == 0) {
      sum += p[0] | (uint32_t{p[1]} << 8);
      break;
    }
    if (p[3] == 0) {
      sum += p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
      break;
    }
    sum += p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
    p += 4;
  }
  // "ab" sums to 0x6261 = 25185, which with 10 slots gives index 5.
  return static_cast<int>(sum % static_cast<uint32_t>(nSlot));
}
