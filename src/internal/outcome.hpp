// Shared helpers report an outcome instead of recording it, so the error
// state names the calling unit and its line: 0 for success, an ERR_* code
// for the caller to record, or kRecorded when an inner library call has
// recorded its own code already.
#pragma once

#include <cerrno>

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

// QUON_FAIL_WITH for calls whose callers read errno as well: errno stays as
// the failure left it, whatever recording does to it.
#define QUON_FAIL_KEEPING_ERRNO(outcome, failval) \
  do {                                            \
    const int quon_errno_ = errno;                \
    int quon_kept_ = (outcome);                   \
    if (quon_kept_ != ::quon::kRecorded) QUON_SET_ERR(quon_kept_); \
    errno = quon_errno_;                          \
    return failval;                               \
  } while (0)
