// What the named-lock table offers to the process units.
#pragma once

#include <spawn.h>

namespace quon {

// In a forked child about to execute another program: closes every lock
// file descriptor the library holds in this process, so the new program
// cannot keep the parent's locks alive. Calls only async-signal-safe
// functions (the child of a multi-threaded parent may run nothing else).
void close_lock_files_for_exec() noexcept;

// In a forked child about to execute another program: closes the by-file
// lock descriptors handed to the caller (those whose number still names
// their file), so the program does not keep a by-file lock alive after its
// holder ends. Async-signal-safe.
void close_by_file_locks_for_exec() noexcept;

// Around every posix_spawn of the library: its program must not hold the
// lock files (they are not close-on-exec, and a forked child closes them in
// its fork handler) nor the by-file lock descriptors. Begin adds a close
// action for every lock file and by-file lock descriptor of the process,
// once none is being opened or closed outside the record, and until end
// keeps those that other threads open meanwhile close-on-exec, so none
// slips into the program.
// Every begin is paired with an end. 0, or the error of
// posix_spawn_file_actions_addclose.
int begin_spawn_without_lock_files(posix_spawn_file_actions_t *actions) noexcept;
void end_spawn_without_lock_files() noexcept;

}  // namespace quon
