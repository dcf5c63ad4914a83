#include <quoncore/info.h>

#include "conf/detail/info_access.hpp"
#include "conf/detail/remembered.hpp"

namespace {
quon::OnceAnswer gAnswer;
}

// The virtual editions run on one of these platform builds.
extern "C" QUON_API int QLIBCIsVPXM(void) {
  return gAnswer.get(
      [] { return quon::factory_value_is("quonbios", 16, {"hvx64", "nexthvx64", "hvcloud"}) ? 1 : 0; });
}
