#include <quoncore/str.h>

#include "string/detail/base64.hpp"

namespace {

using quon::base64::kDecode;
using quon::base64::kInvalid;
using quon::base64::kPad;
using quon::base64::value_of;

// Groups that are neither the last one nor short of output room, all four
// characters valid: three bytes each, no pad possible. Returns the number of
// groups decoded; stops at the first group holding an invalid character,
// which the careful path below then takes apart.
size_t decode_inner(const unsigned char *in, size_t groups, unsigned char *out) noexcept {
  size_t g = 0;
  for (; g < groups; ++g) {
    const unsigned char *s = in + 4 * g;
    const uint32_t v = kDecode<18>[s[0]] | kDecode<12>[s[1]] | kDecode<6>[s[2]] | kDecode<0>[s[3]];
    if (v & kInvalid) break;
    unsigned char *o = out + 3 * g;
    o[0] = static_cast<unsigned char>(v >> 16);
    o[1] = static_cast<unsigned char>(v >> 8);
    o[2] = static_cast<unsigned char>(v);
  }
  return g;
}

}  // namespace

extern "C" QUON_API int QLIBCBase64Decode(const char *szIn, size_t cchIn, void *pOut,
                                          size_t *pcbOut) {
  if (szIn == nullptr || pOut == nullptr || pcbOut == nullptr) return 0;
  const auto *in = reinterpret_cast<const unsigned char *>(szIn);
  auto *out = static_cast<unsigned char *>(pOut);
  const size_t cap = *pcbOut;
  size_t pos = 0;
  size_t w = 0;

  if (cchIn > 4) {
    size_t groups = (cchIn - 1) / 4;  // every group before the last
    if (groups > cap / 3) groups = cap / 3;
    const size_t g = decode_inner(in, groups, out);
    pos = 4 * g;
    w = 3 * g;
  }

  bool complete = false;
  for (;;) {
    const size_t rem = cchIn - pos;
    if (rem < 2) {
      complete = (rem == 0);
      break;
    }
    const unsigned char *s = in + pos;
    const uint32_t q1 = value_of(s[0]);
    const uint32_t q2 = value_of(s[1]);
    if (((q1 | q2) & kInvalid) || w == cap) break;
    out[w++] = static_cast<unsigned char>((q1 << 2) | (q2 >> 4));
    if (rem == 2) break;

    // Pad characters end the input: they count only in the final group.
    if (s[2] == kPad) {
      if (rem == 4 && s[3] == kPad) {
        pos += 4;
        continue;
      }
      break;
    }
    const uint32_t q3 = value_of(s[2]);
    if ((q3 & kInvalid) || w == cap) break;
    out[w++] = static_cast<unsigned char>((q2 << 4) | (q3 >> 2));
    if (rem == 3) break;

    if (s[3] == kPad) {
      if (rem == 4) {
        pos += 4;
        continue;
      }
      break;
    }
    const uint32_t q4 = value_of(s[3]);
    if ((q4 & kInvalid) || w == cap) break;
    out[w++] = static_cast<unsigned char>((q3 << 6) | q4);
    pos += 4;
  }
  *pcbOut = w;
  return complete ? 1 : 0;
}
