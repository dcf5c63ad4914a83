// The process-wide list of open pipes of QLIBCPopenv/QLIBCPclose: each
// child closes the other pipes' ends, and closing finds the right child.
#pragma once

#include <cstdio>
#include <spawn.h>
#include <sys/types.h>

#include "internal/spinlock.hpp"

namespace quon::pipes {

struct Record {
  std::FILE *stream;
  pid_t pid;
  int fd;  // the stream's descriptor, readable in a child without stdio
  Record *next;
};

// Guards the list and is held across the fork of a pipe child, so the
// child's copy of the list is whole. Reset in every forked child.
SpinLock &lock() noexcept;

// All below: with lock() held.
void push(Record *r) noexcept;
bool contains(const std::FILE *stream) noexcept;
// Unlinks and returns the stream's record, or nullptr.
Record *take(const std::FILE *stream) noexcept;

// In a child about to execute a program (its copy of the list): closes
// every listed descriptor above 2, so no pipe of the caller reaches the
// program. A pipe's caller end loses close-on-exec (programs the caller
// starts itself may inherit it), so the library's own children must drop
// it themselves, or a program that outlives the pipe keeps its reader
// waiting for an end of input that never comes.
void close_listed_in_child() noexcept;

// fork() with the list held, so the child's copy is whole for
// close_listed_in_child(). -1 with errno as fork() left it.
pid_t fork_with_list() noexcept;

// With lock() held: a close action for every listed descriptor above 2, so
// a spawned program holds no pipe of the caller. Hold the lock until the
// spawn is done. 0, or the error of posix_spawn_file_actions_addclose.
int add_close_actions(posix_spawn_file_actions_t *actions) noexcept;

}  // namespace quon::pipes
