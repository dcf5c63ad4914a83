/*
 * Each pass arms the n-th allocation, calls the operation, then judges leaks, result and error
 * code, until a pass ends with nothing injected.
 */
#include "fault_driver.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "alloc_interposer.hpp"

namespace quon_fault {

void expect_clean_failures(const char *name, const std::function<bool()> &op,
                           std::initializer_list<int> codes) {
  const std::vector<int> allowed(codes);
  ASSERT_TRUE(op()) << name << ": fails even without injected allocation failures";
  // A bound far above any single operation's allocations; reaching it means
  // the operation retries forever after a failure.
  constexpr long kMaxSteps = 100000;
  // With three allocations, n = 0, 1 and 2 each inject a failure and n = 3 runs clean, so the
  // operation is called five times, warm-up included.
  for (long n = 0; n < kMaxSteps; ++n) {
    // Otherwise a code left by the previous run could pass for this one's.
    quonerrno = 0;
    arm(n);
    const bool ok = op();
    // Disarmed before the checks, because building a failure message allocates too.
    const bool injected = disarm();
    const long live = live_blocks();
    const int err = QLIBCErrGet();
    EXPECT_LE(live, 0) << name << ": " << live << " block(s) leaked when allocation " << n
                       << " failed";
    if (!injected) {
      EXPECT_TRUE(ok) << name << ": fails although no allocation failed";
      return;
    }
    if (!ok) {
      bool known = false;
      for (int c : allowed) known = known || c == err;
      EXPECT_TRUE(known) << name << ": allocation " << n << " failed, error code 0x" << std::hex
                         << err << std::dec << " (" << QLIBCErrorGetFile() << ":"
                         << QLIBCErrorGetLine() << ")";
    }
  }
  ADD_FAILURE() << name << ": still allocating after " << kMaxSteps << " steps";
}

}  // namespace quon_fault
