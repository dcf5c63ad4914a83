// Runs one library operation with each of its allocations failing in turn.
#pragma once

#include <functional>
#include <initializer_list>
#include <quoncore.h>

namespace quon_fault {

// `op` makes one library call, checks its result, frees whatever the call
// handed out, and returns true when the call succeeded with the right result.
// The operation is first run once without injection (it must succeed, and
// per-process caches are filled); then for n = 0, 1, ... its n-th allocation
// fails. Every such run must either still succeed correctly, or fail with an
// error code from `codes`; and no run may leave a block allocated. Stops once
// a run makes fewer allocations than n.
void expect_clean_failures(const char *name, const std::function<bool()> &op,
                           std::initializer_list<int> codes = {ERR_OUT_OF_MEMORY});

}  // namespace quon_fault
