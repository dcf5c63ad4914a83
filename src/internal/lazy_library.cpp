#include "internal/lazy_library.hpp"

#include <dlfcn.h>
#include <pthread.h>

#include "internal/error.hpp"

namespace quon::dep {
namespace {

pthread_mutex_t g_loading = PTHREAD_MUTEX_INITIALIZER;
pthread_once_t g_forkOnce = PTHREAD_ONCE_INIT;

// A child forked while another thread was loading starts with the lock
// free: the load it interrupted never published its state, so the child
// loads again if it needs the library. (Waiting for the load in a fork
// preparation handler instead would order this lock before the locks other
// preparation handlers take, which loads are made under.)
void reset_in_child() { pthread_mutex_init(&g_loading, nullptr); }
// Registered at the first load, not at start.
void register_fork_handler() { pthread_atfork(nullptr, nullptr, reset_in_child); }

}  // namespace

bool Library::load() noexcept {
  pthread_once(&g_forkOnce, register_fork_handler);
  pthread_mutex_lock(&g_loading);
  int s = state_.load(std::memory_order_relaxed);
  if (s == kUnloaded) {
    // Never closed: the symbols are handed out for the life of the process.
    // RTLD_NOW: a broken library fails here, not at some later call.
    void *h = ::dlopen(soname_, RTLD_NOW | RTLD_LOCAL);
    const char *why = nullptr;
    const char *missing = nullptr;
    if (h == nullptr) why = ::dlerror();
    for (size_t i = 0; h != nullptr && i < count_; ++i) {
      slots_[i] = ::dlsym(h, names_[i]);
      if (slots_[i] == nullptr) {
        missing = names_[i];
        break;
      }
    }
    if (h == nullptr)
      log_at(LOG_ERR, "lazy_library", __LINE__, "cannot load %s: %s", soname_, why != nullptr ? why : "unknown reason");
    else if (missing != nullptr)
      log_at(LOG_ERR, "lazy_library", __LINE__, "cannot load %s: it has no %s", soname_, missing);
    s = h != nullptr && missing == nullptr ? kLoaded : kFailed;
    state_.store(s, std::memory_order_release);
  }
  pthread_mutex_unlock(&g_loading);
  return s == kLoaded;
}

void *Library::symbol_slow(size_t i) noexcept { return ready() ? slots_[i] : nullptr; }

}  // namespace quon::dep
