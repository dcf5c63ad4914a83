// The process-wide list of open pipes of QLIBCPopenv/QLIBCPclose: each
// child closes the other pipes' ends, and closing finds the right child.
#pragma once

#include <cstdio>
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

// In a pipe child (its copy of the list): closes every listed descriptor
// above 2, so no other pipe reaches the program.
void close_listed_in_child() noexcept;

}  // namespace quon::pipes
