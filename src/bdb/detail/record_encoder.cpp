#include "bdb/detail/record_encoder.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <crypt.h>
#include <pthread.h>

#include "internal/init_order.hpp"
#include "internal/obscured.hpp"
#include "internal/rotor.hpp"
#include "internal/spinlock.hpp"
#include "quon_build_settings.h"

namespace quon::record {
namespace {

// Shared with the sealing rotor, and like there never plain in the library.
constexpr auto kKey = obscure(QUON_ROTOR_KEY);
static_assert(kKey.size() == 9, "the key has 9 characters");
static_assert(sizeof(QUON_RECORD_SALT) == 4, "the salt has 3 characters");
static_assert(QUON_RECORD_SEED >= INT32_MIN && QUON_RECORD_SEED <= INT32_MAX,
              "the seed is a signed 32-bit integer");

// The store's own instance of the rotor machine: its tables, built once.
rotor::Storage g_rotor;
constexpr rotor::Tables kTables = g_rotor.view();
// The second and third steps of a byte depend only on the first step's
// result and the second counter: g_late[p2][a] = t2[t3[a + p2] - p2]. Built
// with the rotors, it leaves two look-ups per byte instead of three.
unsigned char g_late[rotor::kTableSize][rotor::kTableSize];
// The whole transform of the first 256 bytes of a value, where the second
// counter is 0: g_first[p][c] is byte c at position p. Values are mostly
// shorter than that, and then each byte is one look-up.
unsigned char g_first[rotor::kTableSize][rotor::kTableSize];
std::atomic<int> g_ready{0};
SpinLock g_lock;

bool build() noexcept {
  // crypt_r: other code in the process may be using crypt()'s static buffer.
  // Only built once, under the lock, so a static work area is enough.
  static struct crypt_data work;
  std::memset(&work, 0, sizeof work);
  const Revealed key(kKey);
  const bool ok = rotor::setup(kTables, key.c_str(), QUON_RECORD_SALT, QUON_RECORD_SEED, &work);
  explicit_bzero(&work, sizeof work);  // holds the key schedule
  // Tables from a wrong block would write stores nobody can read.
  if (!ok) return false;
  for (unsigned q = 0; q < rotor::kTableSize; ++q)
    for (unsigned a = 0; a < rotor::kTableSize; ++a)
      g_late[q][a] = g_rotor.t2[static_cast<unsigned char>(g_rotor.t3[static_cast<unsigned char>(a + q)] - q)];
  for (unsigned p = 0; p < rotor::kTableSize; ++p)
    for (unsigned c = 0; c < rotor::kTableSize; ++c)
      g_first[p][c] = static_cast<unsigned char>(g_late[0][g_rotor.t1[static_cast<unsigned char>(c + p)]] - p);
  return true;
}

void reset_lock_in_child() noexcept { g_lock.reset_after_fork(); }

QUON_INITIALISER(QUON_INIT_PRIO_RECORD_ENCODER) void register_fork_handler() {
  pthread_atfork(nullptr, nullptr, reset_lock_in_child);
}

}  // namespace

bool ensure_tables() noexcept {
  if (g_ready.load(std::memory_order_acquire)) return true;
  g_lock.lock();
  bool ok = true;
  if (!g_ready.load(std::memory_order_relaxed)) {
    ok = build();
    // Only complete tables are ever marked ready.
    if (ok) g_ready.store(1, std::memory_order_release);
  }
  g_lock.unlock();
  return ok;
}

void transform(const unsigned char *in, size_t n, unsigned char *out) noexcept {
  // The first run: one look-up per byte, eight bytes per step.
  const size_t head = n < rotor::kTableSize ? n : rotor::kTableSize;
  size_t p = 0;
  for (; p + 8 <= head; p += 8) {
    const unsigned char *row = g_first[p];
    const unsigned char *src = in + p;
    unsigned char *dst = out + p;
    const unsigned char b0 = row[src[0]], b1 = row[256 + src[1]], b2 = row[512 + src[2]],
                        b3 = row[768 + src[3]], b4 = row[1024 + src[4]], b5 = row[1280 + src[5]],
                        b6 = row[1536 + src[6]], b7 = row[1792 + src[7]];
    dst[0] = b0, dst[1] = b1, dst[2] = b2, dst[3] = b3, dst[4] = b4, dst[5] = b5, dst[6] = b6, dst[7] = b7;
  }
  for (; p < head; ++p) out[p] = g_first[p][in[p]];

  // Further runs of 256 bytes share the second counter: the first counter is
  // then the position in the run, and the two later rotor steps are one
  // look-up.
  const unsigned char *t1 = g_rotor.t1;
  for (size_t start = rotor::kTableSize; start < n; start += rotor::kTableSize) {
    const unsigned char *late = g_late[(start / rotor::kTableSize) % rotor::kTableSize];
    const size_t run = n - start < rotor::kTableSize ? n - start : rotor::kTableSize;
    const unsigned char *src = in + start;
    unsigned char *dst = out + start;
    for (size_t q = 0; q < run; ++q)
      dst[q] = static_cast<unsigned char>(late[t1[static_cast<unsigned char>(src[q] + q)]] - q);
  }
}

}  // namespace quon::record
