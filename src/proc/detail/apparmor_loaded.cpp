// libapparmor, loaded at its first use (see internal/lazy_library.hpp): the
// forwarding definitions of the two AppArmor calls of the pipe children.
// Both are resolved at the first aa_is_enabled, which the parent calls
// before it forks a child that may call aa_change_onexec. Without the
// library AppArmor counts as not enabled (errno ELIBACC).
#include <cerrno>
#include <sys/apparmor.h>

#include "internal/lazy_library.hpp"
#include "quon_build_settings.h"

namespace {

enum : size_t { kIsEnabled, kChangeOnexec, kApparmorCount };
constexpr const char *kApparmorNames[kApparmorCount] = {"aa_is_enabled", "aa_change_onexec"};
void *g_apparmorSlots[kApparmorCount];
quon::dep::Library g_apparmor(QUON_APPARMOR_SONAME, kApparmorNames, g_apparmorSlots, kApparmorCount);

}  // namespace

extern "C" int aa_is_enabled(void) {
  auto *f = QUON_DEP_FN(g_apparmor, kIsEnabled, aa_is_enabled);
  if (f != nullptr) return f();
  errno = ELIBACC;
  return 0;
}

extern "C" int aa_change_onexec(const char *profile) {
  auto *f = QUON_DEP_FN(g_apparmor, kChangeOnexec, aa_change_onexec);
  if (f != nullptr) return f(profile);
  errno = ELIBACC;
  return -1;
}
