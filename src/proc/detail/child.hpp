// Shared steps of the units that start child processes.
#pragma once

#include <csignal>
#include <sys/types.h>

namespace quon {

// Steps a child runs between fork and exec. Async-signal-safe only: the
// child of a multi-threaded caller may hold no other thread's locks.
namespace child {

// "/dev/null" on the chosen standard descriptors; a failed open leaves them
// (false).
bool null_stdio(bool in = true, bool out = true, bool err = true) noexcept;
// The same, but a failed open closes them instead: the program then gets no
// stream rather than the caller's terminal or log.
void null_or_closed_stdio(bool in, bool out, bool err) noexcept;

// Closes every descriptor from `first` up: one close_range call where the
// kernel has it, else close_fds_up_to_limit.
void close_fds_from(int first) noexcept;
// Closes every descriptor from `first` to one below the open-file limit.
void close_fds_up_to_limit(int first) noexcept;

// Clears close-on-exec on fd, or puts fd on target: the pipe end a child
// hands its program. False if the change failed.
bool hand_on(int fd, int target) noexcept;

}  // namespace child

// waitpid without options, repeated while a signal interrupts it.
pid_t wait_for(pid_t pid, int *status) noexcept;

// While alive, a SIGCHLD action carrying SA_NOCLDWAIT is installed without
// it, so the caller's child stays reapable; the flag is added back to the
// then-current action at the end. An ignoring action is left alone.
class KeepChildReapable {
 public:
  KeepChildReapable() noexcept;
  ~KeepChildReapable();
  KeepChildReapable(const KeepChildReapable &) = delete;
  KeepChildReapable &operator=(const KeepChildReapable &) = delete;

 private:
  bool cleared_ = false;
};

}  // namespace quon
