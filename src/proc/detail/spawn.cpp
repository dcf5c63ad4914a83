#include "proc/detail/spawn.hpp"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include "internal/lock_files.hpp"
#include "internal/raii.hpp"
#include "proc/detail/pipe_list.hpp"

extern char **environ;

namespace quon {

pid_t try_spawn(const SpawnPlan &plan) noexcept {
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) return -1;
  ScopeExit freeActions([&] { ::posix_spawn_file_actions_destroy(&actions); });
  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) return -1;
  ScopeExit freeAttr([&] { ::posix_spawnattr_destroy(&attr); });

  // Opened here rather than by a spawn action: a failed open must leave the
  // streams as they are, not fail the start.
  UniqueFd devnull;
  if (plan.nullStdio) {
    devnull.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (devnull) {
      for (int fd = 0; fd <= 2; ++fd)
        if (::posix_spawn_file_actions_adddup2(&actions, devnull.get(), fd) != 0) return -1;
    }
  }
  if (plan.chdirRoot && ::posix_spawn_file_actions_addchdir_np(&actions, "/") != 0) return -1;
  if (plan.setsid && ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID) != 0) return -1;

  pid_t pid = -1;
  char *const *envp = plan.envp != nullptr ? plan.envp : environ;
  ScopeExit endLocks([] { end_spawn_without_lock_files(); });
  if (begin_spawn_without_lock_files(&actions) != 0) return -1;
  // The pipe list stays as it is until the program runs, so every pipe
  // opened before it is closed in it and every one opened after it is still
  // close-on-exec when it starts.
  SpinLock &pipes = pipes::lock();
  pipes.lock();
  int e = pipes::add_close_actions(&actions);
  if (e == 0) e = ::posix_spawn(&pid, plan.path, &actions, &attr, plan.argv, envp);
  pipes.unlock();
  return e == 0 ? pid : -1;
}

PathOnlyEnv::PathOnlyEnv() noexcept {
  const char *path = std::getenv("PATH");
  if (path == nullptr) return;
  const size_t n = std::strlen(path);
  entry_ = static_cast<char *>(std::malloc(n + 6));
  if (entry_ == nullptr) {
    ok_ = false;
    return;
  }
  std::memcpy(entry_, "PATH=", 5);
  std::memcpy(entry_ + 5, path, n + 1);
  env_[0] = entry_;
}

PathOnlyEnv::~PathOnlyEnv() { std::free(entry_); }

}  // namespace quon
