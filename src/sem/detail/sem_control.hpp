// What the semaphore units share: the control file whose exclusive flock
// serialises creating, initialising, counting and removing a set between
// processes, and the one-operation semop.
#pragma once

#include "internal/raii.hpp"

namespace quon::sem {

inline constexpr const char kControlPath[] = "/tmp/sem_control";

inline constexpr unsigned short kLockSem = 0;   // 1 free, 0 held
inline constexpr unsigned short kCountSem = 1;  // opens not yet closed

// Opens the control file for its flock only. /tmp is writable by everybody,
// so a symbolic link or a FIFO planted under the name is refused (ELOOP,
// EINVAL) rather than followed or waited on. When the kernel refuses the
// create-open of a file another user made (EACCES, protected_regular), it is
// opened as it is. A descriptor, or -1 with errno set.
int open_control_file(const char *path) noexcept;

// Holds the control file's exclusive flock for its lifetime; on failure logs
// "enter critical section fail: %m" and held() is false. Releasing keeps
// errno, so the caller's result still carries the failing call's reason.
class ControlLock {
 public:
  ControlLock() noexcept;
  ~ControlLock();
  ControlLock(const ControlLock &) = delete;
  ControlLock &operator=(const ControlLock &) = delete;
  bool held() const noexcept { return held_; }

 private:
  UniqueFd fd_;
  bool held_ = false;
};

// One operation on one semaphore of the set; semop's result, errno as it
// left it.
int op(int id, unsigned short num, short delta, short flags) noexcept;

}  // namespace quon::sem
