#include <quoncore/info.h>

#include <cstdio>
#include <cstring>

#include "internal/error.hpp"
#include "conf/detail/info_access.hpp"
#include "internal/raii.hpp"
#include "conf/detail/remembered.hpp"

QUON_UNIT("conf_is_guest_vpxm");

namespace {
quon::OnceAnswer gAnswer;
}

// Kernels without the appliance's hardware version file answer no, and are
// asked again next time: the file may appear once the module is loaded.
extern "C" QUON_API int QLIBCIsGuestVPXM(void) {
  return gAnswer.get_if_read([]() -> std::optional<int> {
    quon::UniqueFile f(std::fopen(quon::kHwVersionFile, "re"));
    if (!f) {
      QUON_LOG(LOG_ERR, "Failed to open file[%s].", quon::kHwVersionFile);
      return std::nullopt;
    }
    char word[64] = {};
    if (std::fscanf(f.get(), "%63s", word) != 1) {
      QUON_LOG(LOG_ERR, "Failed to read file[%s].", quon::kHwVersionFile);
      return std::nullopt;
    }
    return std::strcmp(word, "VirtualPXM") == 0 ? 1 : 0;
  });
}
