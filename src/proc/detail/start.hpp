// The one way the process units fork and start programs: posix_spawn (a
// vfork-style start that copies no page tables) where it can prepare the
// child exactly as the forking path would, else the library's fork and the
// child's steps in one fixed order.
#pragma once

#include <sys/types.h>

#include "proc/detail/credentials.hpp"

namespace quon {

// The library's fork (QLIBCProcForkEx): with the pipe list held, so a child
// that goes on to execute a program closes the caller's pipes from a whole
// copy of it; the child is prepared as the PROC_FORK_* bits of flags say, in
// their table's order (its failures pass silently, except the second fork of
// a detach). Output streams are flushed first as PROC_FORK_FLUSH_STD says,
// unless flush is false. Parent: the child's id, or with PROC_FORK_DETACH 1
// (kDetachFailed when the intermediate process failed); child: 0.
// kForkFailed, errno set, when fork failed.
constexpr int kForkFailed = -1;
constexpr int kDetachFailed = -2;
int fork_prepared(unsigned flags, bool flush = true) noexcept;

// What a program is started with.
struct StartPlan {
  const char *path;
  char *const *argv;
  // PROC_FORK_* preparation as fork_prepared has it; the exec bits
  // PROC_EXEC_AMBIENT_CAPS and PROC_EXEC_CREDENTIALS act too (in that order,
  // after the preparation and the wiring). PROC_EXEC_RAW_STATUS is ignored.
  unsigned flags = 0;
  bool flush = true;      // flush output streams first, as PROC_FORK_FLUSH_STD says
  int failStatus = 255;   // the child's end when the program is not executed
  bool unconfined = false;  // leave the AppArmor confinement at exec, where it is enabled
  CredentialsFn credentials = nullptr;  // with PROC_EXEC_CREDENTIALS: resolved by the caller
  // Child, after the preparation, the confinement change and the closing of
  // the caller's pipes and by-file locks: puts the program's standard
  // streams in place.
  // Async-signal-safe only.
  void (*wire)(const void *ctx) noexcept = nullptr;
  const void *wireCtx = nullptr;
  // A child that runs raw(rawCtx) instead of every step above: created by
  // clone3 with a process descriptor stored in *pidfd (unless noClone3 or
  // the kernel refuses it: then by fork, *pidfd -1), with every signal
  // blocked until raw unblocks them. No fork handler runs in a clone3 child:
  // raw uses raw system calls only and never returns (the child ends at
  // once if it does).
  void (*raw)(const void *ctx) noexcept = nullptr;
  const void *rawCtx = nullptr;
  int *pidfd = nullptr;
  bool noClone3 = false;
};

// Starts the program. The caller's pipes of the pipe list, the library's
// lock files and the by-file lock descriptors never reach it. Parent: the
// child's id, or with PROC_FORK_DETACH 1 or kDetachFailed as fork_prepared;
// kForkFailed with errno set when no process could be created. A program that cannot be executed shows as the child's
// failStatus (on the raw path: as raw reports it).
pid_t start_program(const StartPlan &plan) noexcept;

}  // namespace quon
