// Texts kept out of the library file in plain form (the banner, the built-in
// key text): scrambled at compile time, so neither the data nor the debug
// information holds the plain text, and unscrambled into a caller's buffer
// only for the moment of use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quon {

// Position-dependent, so repeated characters do not repeat in the data.
constexpr unsigned char obscure_mask(size_t i) noexcept {
  uint32_t x = static_cast<uint32_t>(i) * 2654435761u + 0x9E37u;
  x ^= x >> 13;
  return static_cast<unsigned char>(x ^ (x >> 8));
}

// The scrambled bytes of a text of N - 1 characters.
template <size_t N>
struct Obscured {
  std::array<unsigned char, N - 1> bytes;

  static constexpr size_t size() noexcept { return N - 1; }

  // The plain text and its terminator into out; callers wipe it after use.
  void reveal(char (&out)[N]) const noexcept {
    for (size_t i = 0; i + 1 < N; ++i) out[i] = static_cast<char>(bytes[i] ^ obscure_mask(i));
    out[N - 1] = '\0';
  }
};

template <size_t N>
consteval Obscured<N> obscure(const char (&plain)[N]) {
  Obscured<N> o{};
  for (size_t i = 0; i + 1 < N; ++i) o.bytes[i] = static_cast<unsigned char>(plain[i]) ^ obscure_mask(i);
  return o;
}

// A revealed text, wiped when it goes out of scope.
template <size_t N>
class Revealed {
 public:
  explicit Revealed(const Obscured<N> &o) noexcept { o.reveal(text_); }
  ~Revealed() { explicit_bzero(text_, sizeof text_); }
  Revealed(const Revealed &) = delete;
  Revealed &operator=(const Revealed &) = delete;
  const char *c_str() const noexcept { return text_; }

 private:
  char text_[N];
};

}  // namespace quon
