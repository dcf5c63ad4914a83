#include <quoncore/file.h>
#include <quoncore/info.h>

#include <cstdlib>

#include "internal/info_files.hpp"
#include "internal/remembered.hpp"

namespace {
quon::TriStateAnswer gAnswer;
}

// esataportcfg is a port bit mask in hexadecimal; any set bit means a port.
extern "C" QUON_API int QLIBCSupportESata(void) {
  return gAnswer.get([] {
    char value[32] = {};
    if (QLIBCFileGetKeyValue(quon::kFactoryInfoFile, "esataportcfg", value, sizeof value, 0) <= 0)
      return false;
    return std::strtoull(value, nullptr, 16) != 0;
  });
}
