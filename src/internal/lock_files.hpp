// What the named-lock table offers to the process units.
#pragma once

namespace quon {

// In a forked child about to execute another program: closes every lock
// file descriptor the library holds in this process, so the new program
// cannot keep the parent's locks alive. Calls only async-signal-safe
// functions (the child of a multi-threaded parent may run nothing else).
void close_lock_files_for_exec() noexcept;

}  // namespace quon
