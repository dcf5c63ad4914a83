// Allocation-failure injection for test programs: the process's malloc family
// is replaced by thin forwards to the C library's allocator that can be told
// to fail one chosen allocation of the calling thread.
#pragma once

#include <cstddef>

namespace quon_fault {

// From now on, the calling thread's allocation number `n` (0 = the next one)
// returns NULL with errno ENOMEM; the allocations before and after it succeed.
// Also starts counting the thread's live blocks.
void arm(long n);
// Stops injecting and counting; returns whether the chosen allocation was
// reached (and failed).
bool disarm();
// Blocks allocated minus blocks freed by the calling thread since arm().
long live_blocks();
// Allocations the thread made since arm() (attempts, failed or not).
long allocations();

}  // namespace quon_fault
