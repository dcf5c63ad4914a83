#include "proc/detail/credentials.hpp"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>

namespace quon {

namespace {

constexpr const char kLibrary[] = "zedozovovevudaruzi.di.7";

struct Loaded {
  CredentialsFn fn = nullptr;
  char why[256] = "";
};

Loaded load() noexcept {
  Loaded l;
  // Kept loaded for the life of the process: the pointer is handed to
  // children forked at any time.
  void *lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = ::dlerror();
    std::snprintf(l.why, sizeof l.why, "Failed to load %s: %s", kLibrary, why ? why : "unknown");
    return l;
  }
  void *sym = ::dlsym(lib, "InitCredentialsByExecutable");
  if (sym == nullptr) {
    std::snprintf(l.why, sizeof l.why, "No InitCredentialsByExecutable in %s", kLibrary);
    return l;
  }
  l.fn = reinterpret_cast<CredentialsFn>(sym);
  return l;
}

std::atomic<bool> g_told{false};

}  // namespace

CredentialsFn credentials_function(const char **why) noexcept {
  static const Loaded loaded = load();
  *why = loaded.fn == nullptr && !g_told.exchange(true) ? loaded.why : nullptr;
  return loaded.fn;
}

}  // namespace quon
