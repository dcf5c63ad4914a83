#include <quoncore/info.h>

#include "conf/detail/info_access.hpp"
#include "conf/detail/remembered.hpp"

namespace {
quon::TriStateAnswer gAnswer;
}

// esataportcfg is a port bit mask in hexadecimal; any set bit means a port.
extern "C" QUON_API int QLIBCSupportESata(void) {
  return gAnswer.get([] { return quon::hex_mask_set(quon::kFactoryInfoFile, "esataportcfg"); });
}
