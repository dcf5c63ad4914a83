#include "internal/lazy_library.hpp"

#include <dlfcn.h>

#include "internal/error.hpp"

namespace quon::dep {

bool Library::load() noexcept {
  pthread_mutex_lock(&mutex_);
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
  pthread_mutex_unlock(&mutex_);
  return s == kLoaded;
}

void *Library::symbol_slow(size_t i) noexcept { return ready() ? slots_[i] : nullptr; }

}  // namespace quon::dep
