// The slot of a lazily opened, process-wide ICU object (the collator, a
// cached converter): filled once without a lock; racing openers agree on
// the first one published and close their own.
#pragma once

#include <atomic>

namespace quon::uni {

// The object in `slot` (a std::atomic<T *> or std::atomic_ref<T *>), opened
// with open() and published when the slot is empty. NULL when open() fails;
// the slot then stays empty and a later call tries again.
template <class Slot, class Open, class Close>
auto publish_once(Slot &&slot, Open &&open, Close &&close) noexcept -> decltype(open()) {
  auto *have = slot.load(std::memory_order_acquire);
  if (have != nullptr) return have;
  decltype(have) opened = open();
  if (opened == nullptr) return nullptr;
  decltype(have) expected = nullptr;
  if (slot.compare_exchange_strong(expected, opened, std::memory_order_acq_rel,
                                   std::memory_order_acquire))
    return opened;
  close(opened);  // another thread filled the slot first
  return expected;
}

}  // namespace quon::uni
