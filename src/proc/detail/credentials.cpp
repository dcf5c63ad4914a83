#include "proc/detail/credentials.hpp"

#include <dlfcn.h>

#include "internal/error.hpp"

QUON_UNIT("proc_credentials");

namespace quon {

namespace {

constexpr const char kLibrary[] = "zedozovovevudaruzi.di.7";

CredentialsFn load() noexcept {
  // Kept loaded for the life of the process: the pointer is handed to
  // children forked at any time.
  void *lib = ::dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) {
    const char *why = ::dlerror();
    QUON_LOG(LOG_ERR, "Failed to load %s: %s", kLibrary, why ? why : "unknown");
    return nullptr;
  }
  void *sym = ::dlsym(lib, "InitCredentialsByExecutable");
  if (sym == nullptr) {
    QUON_LOG(LOG_ERR, "No InitCredentialsByExecutable in %s", kLibrary);
    return nullptr;
  }
  return reinterpret_cast<CredentialsFn>(sym);
}

}  // namespace

CredentialsFn credentials_function() noexcept {
  static const CredentialsFn fn = load();
  return fn;
}

}  // namespace quon
