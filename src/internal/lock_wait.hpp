// The pacing of a polled wait for a lock another process may hold: a bound
// on a monotonic clock, and pauses between attempts that begin short (a
// holder usually lets go within one fsync) and double up to a longest one.
// Polled rather than waited for in the kernel, so that every wait on a lock
// another user can take has its bound.
#pragma once

#include <cstdint>
#include <time.h>

namespace quon {

// Sleeps the whole span, resuming after a signal.
void sleep_ns(long ns) noexcept;

// A point on the monotonic clock where a bounded wait ends.
class Deadline {
 public:
  static Deadline after_ms(long ms) noexcept;
  bool passed() const noexcept;

 private:
  struct timespec end_ {};
};

class Backoff {
 public:
  // With jitter each pause is drawn from [pause/2, pause*3/2), so that
  // waiters that met do not meet again on the next attempt.
  constexpr Backoff(long firstNs, long longestNs, bool jitter) noexcept
      : pauseNs_(firstNs), longestNs_(longestNs), jitter_(jitter) {}
  // Sleeps this pause; the next one is twice as long until it has reached
  // the longest.
  void pause() noexcept;

 private:
  long pauseNs_;
  long longestNs_;
  bool jitter_;
  uint64_t seed_ = 0;
};

}  // namespace quon
