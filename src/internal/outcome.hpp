// Shared helpers report an outcome instead of recording it, so the error
// state names the calling unit and its line: 0 for success, an ERR_* code
// for the caller to record, or kRecorded when an inner library call has
// recorded its own code already.
#pragma once

#include "internal/error.hpp"

namespace quon {
inline constexpr int kRecorded = -1;
}  // namespace quon

// Record an outcome as this unit's failure (unless an inner call recorded it
// already) and return failval.
#define QUON_FAIL_WITH(outcome, failval)                                  \
  do {                                                                    \
    int quon_outcome_ = (outcome);                                        \
    if (quon_outcome_ != ::quon::kRecorded) QUON_SET_ERR(quon_outcome_);  \
    return failval;                                                       \
  } while (0)
