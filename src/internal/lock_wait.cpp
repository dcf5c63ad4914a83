#include "internal/lock_wait.hpp"

#include <cerrno>
#include <unistd.h>

namespace quon {

void sleep_ns(long ns) noexcept {
  struct timespec left = {ns / 1000000000L, ns % 1000000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

Deadline Deadline::after_ms(long ms) noexcept {
  Deadline d;
  ::clock_gettime(CLOCK_MONOTONIC, &d.end_);
  d.end_.tv_sec += ms / 1000;
  d.end_.tv_nsec += (ms % 1000) * 1000000L;
  if (d.end_.tv_nsec >= 1000000000L) {
    d.end_.tv_sec += 1;
    d.end_.tv_nsec -= 1000000000L;
  }
  return d;
}

bool Deadline::passed() const noexcept {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec > end_.tv_sec || (now.tv_sec == end_.tv_sec && now.tv_nsec >= end_.tv_nsec);
}

void Backoff::pause() noexcept {
  long ns = pauseNs_;
  if (jitter_) {
    if (seed_ == 0) {  // only a wait that pauses needs it
      struct timespec now;
      ::clock_gettime(CLOCK_MONOTONIC, &now);
      seed_ = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32) ^
              reinterpret_cast<uintptr_t>(this) ^ 1;
    }
    seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
    ns = pauseNs_ / 2 + static_cast<long>((seed_ >> 33) % static_cast<uint64_t>(pauseNs_));
  }
  sleep_ns(ns);
  if (pauseNs_ < longestNs_) pauseNs_ *= 2;
}

}  // namespace quon
