/*
 * Encodes bytes as Base64 text into a caller's buffer, always on one line. Whole three-byte groups
 * go through the pair table first, then a remainder of one or two bytes is padded. Output that
 * lacks room ends at a whole group, and the result is still 1.
 */
#include <quoncore/str.h>

#include <cstring>

#include "string/detail/base64.hpp"

namespace {

using quon::base64::kAlphabet;
using quon::base64::kPad;
using quon::base64::kPairs;

inline void put_group(const unsigned char *in, char *out) noexcept {
  // "Man" is 0x4D616E: the upper half 0x4D6 looks up "TW", the lower half 0x16E "Fu".
  const uint32_t v = (uint32_t{in[0]} << 16) | (uint32_t{in[1]} << 8) | in[2];
  const uint16_t hi = kPairs[v >> 12];
  const uint16_t lo = kPairs[v & 0xFFF];
  std::memcpy(out, &hi, 2);
  std::memcpy(out + 2, &lo, 2);
}

template <bool StopAtNul>
size_t put_groups(const unsigned char *in, size_t groups, char *out) noexcept {
  size_t g = 0;
  for (; g < groups; ++g) {
    // Only a group's first byte is tested; a zero in second or third place is encoded as data.
    if (StopAtNul && in[3 * g] == 0) break;
    put_group(in + 3 * g, out + 4 * g);
  }
  return g;
}

}  // namespace

extern "C" QUON_API int QLIBCBase64SzEncodeFull(const void *pIn, int cbIn, char *szOut, int cbOut,
                                                int fStopAtNul) {
  if (pIn == nullptr || szOut == nullptr) return 0;
  const size_t outSize = cbOut > 0 ? static_cast<size_t>(cbOut) : 0;
  std::memset(szOut, 0, outSize);
  const auto *in = static_cast<const unsigned char *>(pIn);
  const size_t n = cbIn > 0 ? static_cast<size_t>(cbIn) : 0;

  // A group is written only if it ends strictly before the end of the
  // buffer, so the zero fill above always leaves a terminator.
  const size_t roomGroups = outSize > 0 ? (outSize - 1) / 4 : 0;
  size_t whole = n / 3;
  if (whole > roomGroups) whole = roomGroups;
  const size_t done = fStopAtNul ? put_groups<true>(in, whole, szOut)
                                 : put_groups<false>(in, whole, szOut);
  if (done < whole) return 1;  // stopped at a zero byte

  const size_t rest = n - 3 * done;
  // Three or more bytes left means the room ran out, not the input.
  if (rest == 0 || rest >= 3 || done >= roomGroups) return 1;
  const unsigned char *g = in + 3 * done;
  if (fStopAtNul && g[0] == 0) return 1;
  char *o = szOut + 4 * done;
  // A lone "M" (0x4D) splits into 19 and 16, giving "TQ==".
  o[0] = kAlphabet[g[0] >> 2];
  if (rest == 1) {
    o[1] = kAlphabet[(g[0] & 0x03) << 4];
    o[2] = kPad;
  } else {
    o[1] = kAlphabet[((g[0] & 0x03) << 4) | (g[1] >> 4)];
    o[2] = kAlphabet[(g[1] & 0x0F) << 2];
  }
  o[3] = kPad;
  return 1;
}
