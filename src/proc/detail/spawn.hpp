// The fast path of the execution units: posix_spawn (a vfork-style start
// that copies no page tables) for the children whose preparation it can do
// exactly as the forking path would.
#pragma once

#include <sys/types.h>

namespace quon {

struct SpawnPlan {
  const char *path;
  char *const *argv;
  char *const *envp = nullptr;  // nullptr: the caller's environment
  bool nullStdio = false;       // "/dev/null" on 0, 1, 2 (left alone if it cannot be opened)
  bool setsid = false;
  bool chdirRoot = false;
};

// The child's id, or -1 when the spawn did not happen or the program could
// not be executed. The caller then takes its forking path, which gives the
// exact outcome (the fork failure or the child's exit status) and costs
// nothing on the paths that matter. No pipe of the caller and no lock file
// of the library reaches the program: a forked child closes the lock files
// in its fork handler, so a spawned one must not get them either.
pid_t try_spawn(const SpawnPlan &plan) noexcept;

// A PATH-only environment, as a child with a cleared environment gets it.
// envp() points into this object.
class PathOnlyEnv {
 public:
  PathOnlyEnv() noexcept;
  ~PathOnlyEnv();
  PathOnlyEnv(const PathOnlyEnv &) = delete;
  PathOnlyEnv &operator=(const PathOnlyEnv &) = delete;
  bool ok() const noexcept { return ok_; }
  char *const *envp() const noexcept { return env_; }

 private:
  char *entry_ = nullptr;
  char *env_[2] = {nullptr, nullptr};
  bool ok_ = true;
};

}  // namespace quon
