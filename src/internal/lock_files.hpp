// What the named-lock table offers to the process units.
#pragma once

#include <spawn.h>

namespace quon {

// In a forked child about to execute another program: closes every lock
// file descriptor the library holds in this process, so the new program
// cannot keep the parent's locks alive. Calls only async-signal-safe
// functions (the child of a multi-threaded parent may run nothing else).
void close_lock_files_for_exec() noexcept;

// Around every posix_spawn of the library: its program must not hold the
// lock files (they are not close-on-exec, and a forked child closes them in
// its fork handler). Begin adds a close action for every lock file
// descriptor of the process, once none is being opened or closed outside
// the record, and until end keeps lock files that other threads open
// meanwhile close-on-exec, so none slips into the program.
// Every begin is paired with an end. 0, or the error of
// posix_spawn_file_actions_addclose.
int begin_spawn_without_lock_files(posix_spawn_file_actions_t *actions) noexcept;
void end_spawn_without_lock_files() noexcept;

}  // namespace quon
