// Process-wide spin lock: atomic exchange, yielding after 65,536 failed tries.
// Used where a short critical section must also be resettable in a forked
// child (the child handler simply unlocks).
#pragma once

#include <atomic>
#include <sched.h>

namespace quon {

class SpinLock {
 public:
  constexpr SpinLock() noexcept = default;
  void lock() noexcept {
    unsigned tries = 0;
    while (flag_.exchange(1, std::memory_order_acquire) != 0) {
      if (++tries >= 65536) {
        tries = 0;
        sched_yield();
      }
    }
  }
  void unlock() noexcept { flag_.store(0, std::memory_order_release); }
  // In a child after fork only: the holder may have been another thread.
  void reset_after_fork() noexcept { flag_.store(0, std::memory_order_relaxed); }

 private:
  std::atomic<int> flag_{0};
};

}  // namespace quon
