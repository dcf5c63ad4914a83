#include "internal/rotor.hpp"

#include <crypt.h>

#include <cstdio>
#include <cstring>
#include <utility>

namespace quon::rotor {

namespace {

// Wrapping 64-bit arithmetic on the generator, done unsigned to stay defined.
inline uint64_t sbyte(char c) noexcept {
  return static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(c)));
}

}  // namespace

bool setup(const Tables &t, const char *key, const char *salt, int64_t seed0,
           crypt_data *scratch) noexcept {
  std::memset(t.t1, 0, kTableSize);
  std::memset(t.t2, 0, kTableSize);
  std::memset(t.t3, 0, kTableSize);
  std::memset(t.deck, 0, kTableSize);
  std::memset(t.buf, 0, kKeyMaterialSize);

  const char *hash = rotor::crypt_r(key, salt, scratch);
  // A failure is NULL or a token beginning with '*', which no salt can.
  if (hash == nullptr || hash[0] == '*' || std::strncmp(hash, salt, 2) != 0) return false;
  std::snprintf(t.buf, kKeyMaterialSize, "%s", hash);

  uint64_t seed = static_cast<uint64_t>(seed0);
  for (size_t i = 0; i < kKeyMaterialSize; ++i) seed = seed * sbyte(t.buf[i]) + i;

  for (size_t i = 0; i < kTableSize; ++i) {
    t.t1[i] = static_cast<unsigned char>(i);
    t.deck[i] = static_cast<unsigned char>(i);
  }
  for (unsigned i = 0; i < kTableSize; ++i) {
    const unsigned k = 255 - i;
    seed = 5 * seed + sbyte(t.buf[i % kKeyMaterialSize]);
    const auto s = static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(seed)));
    seed = static_cast<uint64_t>(s);
    const auto r = static_cast<uint32_t>(static_cast<int32_t>(s % 65521));

    unsigned ic = (r & 0xFF) % (k + 1);
    std::swap(t.t1[k], t.t1[ic]);

    // k == 0 is always paired by then; the test only guards the division.
    if (t.t3[k] == 0 && k != 0) {
      ic = ((r >> 8) & 0xFF) % k;
      while (t.t3[ic] != 0) ic = (ic + 1) % k;
      t.t3[k] = static_cast<unsigned char>(ic);
      t.t3[ic] = static_cast<unsigned char>(k);
    }
  }
  for (size_t i = 0; i < kTableSize; ++i) t.t2[t.t1[i]] = static_cast<unsigned char>(i);
  return true;
}

namespace {

// The table pointers as locals: the output bytes may alias anything, so
// through the caller's Tables they would be read again after every store.
struct Rotors {
  const unsigned char *t1, *t2, *t3;
};

inline unsigned char step(Rotors t, unsigned char x, size_t i) noexcept {
  // The two counters of position i: p steps every byte, q every 256.
  const auto p = static_cast<unsigned char>(i);
  const auto q = static_cast<unsigned char>(i >> 8);
  const unsigned char a = t.t1[static_cast<unsigned char>(x + p)];
  const unsigned char b = t.t3[static_cast<unsigned char>(a + q)];
  return static_cast<unsigned char>(t.t2[static_cast<unsigned char>(b - q)] - p);
}

}  // namespace

void transform(const Tables &tables, const unsigned char *in, size_t n, unsigned char *out) noexcept {
  const Rotors t{tables.t1, tables.t2, tables.t3};
  const auto src = reinterpret_cast<uintptr_t>(in);
  const auto dst = reinterpret_cast<uintptr_t>(out);
  if (dst > src && dst < src + n) {
    // Output ahead of the input inside it: go backwards so nothing is
    // overwritten before it is read.
    for (size_t i = n; i-- > 0;) out[i] = step(t, in[i], i);
  } else {
    for (size_t i = 0; i < n; ++i) out[i] = step(t, in[i], i);
  }
}

}  // namespace quon::rotor
