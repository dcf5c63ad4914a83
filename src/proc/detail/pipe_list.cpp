/*
 * Keeps the open pipes in a singly linked list, newest first, behind one spin lock. The list only
 * links records; it neither allocates nor frees them. Parent-side callers take the lock around
 * each list operation, while fork_with_list takes it itself and so must be called without it.
 */
#include "proc/detail/pipe_list.hpp"

#include <pthread.h>
#include <unistd.h>

#include "internal/init_order.hpp"

namespace quon::pipes {

namespace {

constinit SpinLock g_lock;
Record *g_head = nullptr;

void reset_in_child() { g_lock.reset_after_fork(); }

// A child forked by any thread, at any moment, starts with the lock free.
QUON_INITIALISER(QUON_INIT_PRIO_PIPE_LIST) void register_fork_handler() {
  ::pthread_atfork(nullptr, nullptr, reset_in_child);
}

}  // namespace

SpinLock &lock() noexcept { return g_lock; }

void push(Record *r) noexcept {
  r->next = g_head;
  g_head = r;
}

bool contains(const std::FILE *stream) noexcept {
  for (Record *r = g_head; r != nullptr; r = r->next)
    if (r->stream == stream) return true;
  return false;
}

Record *take(const std::FILE *stream) noexcept {
  // link addresses the pointer that leads to r, either g_head or the previous record's next, so
  // unlinking the first record needs no special case.
  for (Record **link = &g_head; *link != nullptr; link = &(*link)->next) {
    Record *r = *link;
    if (r->stream != stream) continue;
    *link = r->next;
    r->next = nullptr;
    return r;
  }
  return nullptr;
}

void close_listed_in_child() noexcept {
  for (Record *r = g_head; r != nullptr; r = r->next)
    if (r->fd > 2) ::close(r->fd);
}

pid_t fork_with_list() noexcept {
  g_lock.lock();
  const pid_t pid = ::fork();
  if (pid != 0) g_lock.unlock();  // the child's copy was reset by the fork handler
  return pid;
}

int add_close_actions(posix_spawn_file_actions_t *actions) noexcept {
  for (Record *r = g_head; r != nullptr; r = r->next)
    if (r->fd > 2)
      if (int e = ::posix_spawn_file_actions_addclose(actions, r->fd)) return e;
  return 0;
}

}  // namespace quon::pipes
