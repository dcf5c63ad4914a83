// Replaces malloc, calloc, realloc and free for the whole test process. The C
// library's own functions (strdup, getline, fopen, ...) and operator new call
// these too, so every allocation the library makes passes through here.
#include "alloc_interposer.hpp"

#include <cerrno>
#include <cstdlib>

extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
}

namespace {

// Initial-exec TLS of the executable: reading it never allocates.
thread_local bool t_armed = false;
thread_local long t_countdown = -1;
thread_local bool t_injected = false;
thread_local long t_live = 0;
thread_local long t_allocs = 0;
thread_local bool t_suspended = false;

// True when this allocation is the one chosen to fail.
bool should_fail() {
  if (!t_armed || t_suspended) return false;
  ++t_allocs;
  if (t_countdown < 0) return false;
  if (t_countdown-- == 0) {
    t_injected = true;
    errno = ENOMEM;
    return true;
  }
  return false;
}

void note_alloc(void *p) {
  if (t_armed && !t_suspended && p != nullptr) ++t_live;
}

}  // namespace

namespace quon_fault {

void arm(long n) {
  t_countdown = n;
  t_injected = false;
  t_live = 0;
  t_allocs = 0;
  t_armed = true;
}

bool disarm() {
  t_armed = false;
  t_countdown = -1;
  return t_injected;
}

long live_blocks() { return t_live; }
long allocations() { return t_allocs; }

}  // namespace quon_fault

// Test support code (the log capture) brackets its own allocations with this.
extern "C" void quon_fault_suspend(int on) { t_suspended = on != 0; }

extern "C" {

void *malloc(size_t n) {
  if (should_fail()) return nullptr;
  void *p = __libc_malloc(n);
  note_alloc(p);
  return p;
}

void *calloc(size_t n, size_t size) {
  if (should_fail()) return nullptr;
  void *p = __libc_calloc(n, size);
  note_alloc(p);
  return p;
}

void *realloc(void *old, size_t n) {
  if (old == nullptr) return malloc(n);
  if (n == 0) {
    free(old);
    return nullptr;
  }
  if (should_fail()) return nullptr;  // the old block stays valid, as realloc promises
  return __libc_realloc(old, n);
}

void free(void *p) {
  if (p == nullptr) return;
  if (t_armed && !t_suspended) --t_live;
  __libc_free(p);
}

}  // extern "C"
