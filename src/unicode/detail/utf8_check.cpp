#include "unicode/detail/utf8_check.hpp"

#include <unicode/utf8.h>

#include <cpuid.h>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace quon::uni {
namespace {

// One character at a time, for processors without 256-bit byte shuffles.
bool well_formed_bytewise(const uint8_t *p, size_t n) noexcept {
  for (size_t i = 0; i < n;) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // U8_NEXT reads at most four bytes and never past the length it is given.
    const size_t left = n - i < 4 ? n - i : 4;
    int32_t j = 0;
    UChar32 c;
    U8_NEXT(p + i, j, static_cast<int32_t>(left), c);
    if (c < 0) return false;
    i += static_cast<size_t>(j);
  }
  return true;
}

// Each byte is classified by its high nibble and by the two nibbles of the
// byte before it through three 16-entry tables, whose bits name the faults
// a pair of bytes can show; a pair is faulty when one bit survives in all
// three. The third and fourth bytes of longer sequences are checked by
// position: a continuation must stand exactly where a lead two or three
// bytes before asks for one.
constexpr uint8_t kTooShort = 1 << 0;      // lead or ASCII where a continuation belongs
constexpr uint8_t kTooLong = 1 << 1;       // continuation after ASCII
constexpr uint8_t kOverlong3 = 1 << 2;     // E0 80..9F
constexpr uint8_t kTooLarge = 1 << 3;      // F4 90..BF, F5..FF 90..BF
constexpr uint8_t kSurrogate = 1 << 4;     // ED A0..BF
constexpr uint8_t kOverlong2 = 1 << 5;     // C0, C1
constexpr uint8_t kTooLarge1000 = 1 << 6;  // F5..FF 80..8F
constexpr uint8_t kOverlong4 = 1 << 6;     // F0 80..8F
constexpr uint8_t kTwoConts = 1 << 7;      // continuation after a continuation
constexpr uint8_t kCarry = kTooShort | kTooLong | kTwoConts;
constexpr uint8_t kLarge = kCarry | kTooLarge | kTooLarge1000;

#define QUON_TARGET __attribute__((target("avx2")))

constexpr uint8_t kCont = kTooLong | kOverlong2 | kTwoConts;
alignas(16) constexpr uint8_t kFirstHigh[16] = {
    kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong,  kTooLong, kTooLong, kTooLong,
    kTwoConts, kTwoConts, kTwoConts, kTwoConts, kTooShort | kOverlong2, kTooShort,
    kTooShort | kOverlong3 | kSurrogate, kTooShort | kTooLarge | kTooLarge1000 | kOverlong4};
alignas(16) constexpr uint8_t kFirstLow[16] = {
    kCarry | kOverlong3 | kOverlong2 | kOverlong4, kCarry | kOverlong2, kCarry, kCarry, kCarry | kTooLarge,
    kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge | kSurrogate, kLarge, kLarge};
alignas(16) constexpr uint8_t kSecondHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,
    kCont | kOverlong3 | kTooLarge1000 | kOverlong4, kCont | kOverlong3 | kTooLarge,
    kCont | kSurrogate | kTooLarge, kCont | kSurrogate | kTooLarge, kTooShort, kTooShort, kTooShort, kTooShort};
// Bytes above these in the last three places of 16 leave a sequence open.
alignas(16) constexpr uint8_t kOpenLimit[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xF0 - 1, 0xE0 - 1, 0xC0 - 1};

// Byte constants in all 32 places, kept in memory: the instructions that use
// them read them from there (built in registers, they would be rebuilt in
// every step).
struct alignas(32) Splats {
  uint8_t lowNibble[32], thirdLead[32], fourthLead[32], top[32];
};
constexpr Splats make_splats() noexcept {
  Splats s{};
  for (int i = 0; i < 32; ++i) {
    s.lowNibble[i] = 0x0F;
    s.thirdLead[i] = 0xE0 - 0x80;   // leads from E0 up reach bit 7 minus this
    s.fourthLead[i] = 0xF0 - 0x80;  // and leads from F0 up minus this
    s.top[i] = 0x80;
  }
  return s;
}
constexpr Splats kSplats = make_splats();

// The constants through a pointer the compiler cannot see through, so that
// it reads them from memory rather than building them.
inline const Splats &splats() noexcept {
  const Splats *p = &kSplats;
  __asm__("" : "+r"(p));
  return *p;
}
QUON_TARGET inline __m256i splat(const uint8_t (&v)[32]) noexcept {
  return _mm256_load_si256(reinterpret_cast<const __m256i *>(v));
}

QUON_TARGET inline __m256i nibble_high(__m256i v) noexcept {
  return _mm256_and_si256(_mm256_srli_epi16(v, 4), splat(splats().lowNibble));
}

QUON_TARGET inline __m256i both_halves(const uint8_t (&t)[16]) noexcept {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(t)));
}

// How a block sees the bytes before it. A text walked 32 bytes per step
// runs across both halves of the register; two texts walked side by side
// (the first in the low half, the second in the high half) each have their
// own 16 bytes, and each half looks back only at its own.
struct Across {
  template <int n>
  QUON_TARGET static __m256i behind(__m256i v, __m256i prev) noexcept {
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(prev, v, 0x21), 16 - n);
  }
  // Non-zero where the block ends inside a sequence that needs more bytes.
  QUON_TARGET static __m256i unfinished(__m256i in) noexcept {
    const __m128i last = _mm_load_si128(reinterpret_cast<const __m128i *>(kOpenLimit));
    return _mm256_subs_epu8(in, _mm256_inserti128_si256(_mm256_set1_epi8(-1), last, 1));
  }
};
struct SideBySide {
  template <int n>
  QUON_TARGET static __m256i behind(__m256i v, __m256i prev) noexcept {
    return _mm256_alignr_epi8(v, prev, 16 - n);
  }
  QUON_TARGET static __m256i unfinished(__m256i in) noexcept {
    return _mm256_subs_epu8(in, both_halves(kOpenLimit));
  }
};

// The faults of one block given the block before it; zero when none.
template <class Lanes>
QUON_TARGET inline __m256i block_faults(__m256i in, __m256i prev) noexcept {
  const __m256i firstHigh = both_halves(kFirstHigh), firstLow = both_halves(kFirstLow),
                secondHigh = both_halves(kSecondHigh);
  const __m256i prev1 = Lanes::template behind<1>(in, prev);
  const __m256i pairs = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(firstHigh, nibble_high(prev1)),
                       _mm256_shuffle_epi8(firstLow, _mm256_and_si256(prev1, splat(splats().lowNibble)))),
      _mm256_shuffle_epi8(secondHigh, nibble_high(in)));
  // Bit 7 where a lead two bytes back is E0 or above, or one three bytes
  // back F0 or above: the tables mark a continuation there as the second
  // of two, which the position makes right.
  const __m256i third = _mm256_subs_epu8(Lanes::template behind<2>(in, prev), splat(splats().thirdLead));
  const __m256i fourth = _mm256_subs_epu8(Lanes::template behind<3>(in, prev), splat(splats().fourthLead));
  const __m256i must = _mm256_and_si256(_mm256_or_si256(third, fourth), splat(splats().top));
  return _mm256_xor_si256(must, pairs);
}

// The state of a walk: the block before, the faults found, and whether the
// block before ends inside a sequence (non-zero then).
template <class Lanes>
struct Walk {
  __m256i prev, faults, open;

  QUON_TARGET inline void step(__m256i in) noexcept {
    if (_mm256_movemask_epi8(in) == 0) {
      // ASCII only: a fault only if the block before was left unfinished.
      faults = _mm256_or_si256(faults, open);
      open = _mm256_setzero_si256();
    } else {
      faults = _mm256_or_si256(faults, block_faults<Lanes>(in, prev));
      open = Lanes::unfinished(in);
    }
    prev = in;
  }
};

// Up to 8 bytes at p, zero-extended, read without passing p + k.
inline uint64_t load_upto8(const uint8_t *p, size_t k) noexcept {
  if (k >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + k - 4, 4);
    return lo | (static_cast<uint64_t>(hi) << (8 * (k - 4)));
  }
  if (k == 0) return 0;
  return p[0] | (static_cast<uint64_t>(p[k / 2]) << (8 * (k / 2))) |
         (static_cast<uint64_t>(p[k - 1]) << (8 * (k - 1)));
}

// Bytes j.. of the n at p as 16, padded with zero bytes (which end a
// sequence left open as the end of the text does); read without passing
// p + n and without a copy through memory.
QUON_TARGET inline __m128i block16(const uint8_t *p, size_t j, size_t n) noexcept {
  if (j + 16 <= n) return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + j));
  if (j >= n) return _mm_setzero_si128();
  const size_t k = n - j;
  if (n >= 16) {
    // The last 16 bytes of the text, moved down over what is not wanted.
    alignas(16) static const uint8_t window[32] = {0,    1,    2,    3,    4,    5,    6,    7,
                                                   8,    9,    10,   11,   12,   13,   14,   15,
                                                   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                   0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
    const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + n - 16));
    return _mm_shuffle_epi8(end, _mm_loadu_si128(reinterpret_cast<const __m128i *>(window + (16 - k))));
  }
  uint64_t lo, hi = 0;
  if (k > 8) {
    std::memcpy(&lo, p + j, 8);
    std::memcpy(&hi, p + n - 8, 8);
    hi = (hi >> (8 * (15 - k))) >> 8;  // keep the k - 8 bytes past the first 8
  } else {
    lo = load_upto8(p + j, k);
  }
  return _mm_set_epi64x(static_cast<long long>(hi), static_cast<long long>(lo));
}

// Bytes i..n-1 of p, 32 per step, after the walk has taken p[0, i); n - i
// is at least 64.
QUON_TARGET inline void walk_rest(Walk<Across> &w, const uint8_t *p, size_t i, size_t n) noexcept {
  for (; i + 32 <= n; i += 32) w.step(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)));
  if (i == n) return;
  // The last 32 bytes, partly walked already, after the three bytes before
  // them (all a byte's tests look back at); walking bytes twice finds
  // nothing new in them.
  const __m256i last = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + n - 32));
  if (_mm256_movemask_epi8(last) == 0) {
    w.faults = _mm256_or_si256(w.faults, w.open);
    w.open = _mm256_setzero_si256();
    return;
  }
  int back;
  std::memcpy(&back, p + n - 36, 4);
  w.faults = _mm256_or_si256(w.faults, block_faults<Across>(last, _mm256_set_epi32(back, 0, 0, 0, 0, 0, 0, 0)));
  w.open = Across::unfinished(last);
}

// Bytes i.. of both texts side by side.
QUON_TARGET inline __m256i pair16(const uint8_t *a, size_t na, const uint8_t *b, size_t nb,
                                  size_t i) noexcept {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(block16(a, i, na)), block16(b, i, nb), 1);
}

}  // namespace

bool both_bytewise(const uint8_t *a, size_t na, const uint8_t *b, size_t nb) noexcept {
  return well_formed_bytewise(a, na) && well_formed_bytewise(b, nb);
}

QUON_TARGET bool both_by_blocks(const uint8_t *a, size_t na, const uint8_t *b, size_t nb) noexcept {
  const size_t m = na < nb ? nb : na;
  if (m <= 32) {
    // The usual short texts (names): side by side at once.
    Walk<SideBySide> two{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
    two.step(pair16(a, na, b, nb, 0));
    if (m > 16) two.step(pair16(a, na, b, nb, 16));
    const __m256i all = _mm256_or_si256(two.faults, two.open);
    return _mm256_testz_si256(all, all) != 0;
  }
  // While the blocks of both sides are equal, one walk serves both.
  Walk<Across> one{_mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256()};
  const size_t n = na < nb ? na : nb;
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + i));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(x, y)) != -1) break;
    one.step(x);
  }
  // From there both go on side by side, 16 bytes each per step, from the
  // same last 16 bytes.
  Walk<SideBySide> two{_mm256_permute2x128_si256(one.prev, one.prev, 0x11), one.faults,
                       _mm256_permute2x128_si256(one.open, one.open, 0x11)};
  for (; i < m; i += 16) {
    if (i >= n && m - i >= 64) {
      // The shorter side has ended: the longer one goes on alone, 32 bytes
      // per step, with its half of the state.
      const bool second = nb > na;
      const __m256i half = second ? _mm256_set_epi64x(-1, -1, 0, 0) : _mm256_set_epi64x(0, 0, -1, -1);
      const __m256i mine = second ? _mm256_permute2x128_si256(two.prev, two.prev, 0x11)
                                  : _mm256_permute2x128_si256(two.prev, two.prev, 0x00);
      Walk<Across> rest{mine, _mm256_or_si256(two.faults, _mm256_andnot_si256(half, two.open)),
                        _mm256_and_si256(half, two.open)};
      walk_rest(rest, second ? b : a, i, m);
      const __m256i all = _mm256_or_si256(rest.faults, rest.open);
      return _mm256_testz_si256(all, all) != 0;
    }
    two.step(pair16(a, na, b, nb, i));
  }
  const __m256i all = _mm256_or_si256(two.faults, two.open);
  return _mm256_testz_si256(all, all) != 0;
}

#undef QUON_TARGET

// Asked of the processor at the first check, not at load: the compiler's
// own test (__builtin_cpu_supports) brings a load-time initialiser whose
// cpuid instructions every program linking the library would pay for.
bool has_block_walk() noexcept {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return false;
  // The system saves the vector registers' upper halves (XMM and YMM state).
  unsigned lo, hi;
  __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  if ((lo & 6) != 6) return false;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  __cpuid_count(7, 0, a, b, c, d);
  return (b & bit_AVX2) != 0;
}

namespace {

// The first check picks the walk this processor can run and keeps it for
// the next ones.
bool pick(const uint8_t *a, size_t na, const uint8_t *b, size_t nb) noexcept {
  const WellFormedCheck chosen = has_block_walk() ? both_by_blocks : both_bytewise;
  g_well_formed.store(chosen, std::memory_order_relaxed);
  return chosen(a, na, b, nb);
}

}  // namespace

std::atomic<WellFormedCheck> g_well_formed{pick};

}  // namespace quon::uni
