// The standard Base64 alphabet and the tables derived from it, built at
// compile time and shared by the encoding and decoding units.
#pragma once

#include <array>
#include <cstdint>

namespace quon::base64 {

inline constexpr char kAlphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
inline constexpr char kPad = '=';

// Two output characters per 12 input bits: one look-up per half group.
inline constexpr auto kPairs = [] {
  std::array<uint16_t, 4096> t{};
  for (unsigned v = 0; v < 4096; ++v) {
    const auto hi = static_cast<uint8_t>(kAlphabet[v >> 6]);
    const auto lo = static_cast<uint8_t>(kAlphabet[v & 63]);
    // Stored in memory order (first character first) on little-endian x86-64.
    t[v] = static_cast<uint16_t>(hi | (lo << 8));
  }
  return t;
}();

// Decoding: a character's 6-bit value pre-shifted to its place in a
// 24-bit group; every byte outside the alphabet, "=" included, sets bit 31.
inline constexpr uint32_t kInvalid = 0x80000000u;
template <int Shift>
inline constexpr auto kDecode = [] {
  std::array<uint32_t, 256> t{};
  for (auto &e : t) e = kInvalid;
  for (unsigned v = 0; v < 64; ++v) t[static_cast<uint8_t>(kAlphabet[v])] = v << Shift;
  return t;
}();

// 6-bit value of a character, or a value with bit 31 set when invalid.
inline uint32_t value_of(unsigned char c) noexcept { return kDecode<0>[c]; }

}  // namespace quon::base64
