// The store engine, loaded at its first use (see internal/lazy_library.hpp):
// the forwarding definition of the one engine function the library calls;
// every other engine call goes through the handle's own function pointers.
// Without the engine it fails with errno ELIBACC, so the store's open records
// ERR_OPEN_FAILED and logs that errno.
#include <cerrno>

#include "bdb/detail/db185.h"
#include "internal/lazy_library.hpp"
#include "quon_build_settings.h"

namespace {

constexpr const char *kEngineNames[] = {"__dbopen"};
void *g_engineSlots[1];
quon::dep::Library g_engine(QUON_DB1_SONAME, kEngineNames, g_engineSlots, 1);

}  // namespace

// The engine's own name: the exported dbopen forwards here.
extern "C" DB *__dbopen(const char *file, int flags, int mode, DBTYPE type, const void *openinfo) {
  auto *f = QUON_DEP_FN(g_engine, 0, __dbopen);
  if (f != nullptr) return f(file, flags, mode, type, openinfo);
  errno = ELIBACC;
  return nullptr;
}
