#include <quoncore/info.h>
#include <quoncore/str.h>

#include <climits>
#include <cstdio>

#include "internal/error.hpp"
#include "internal/raii.hpp"
#include "internal/shared_tmp.hpp"

QUON_UNIT("conf_info_get_key_val_from_tmp");

extern "C" QUON_API int QLIBCInfoGetKeyValFromTmp(const char *szKey, char *szOut,
                                                  unsigned int cbOut) {
  QUON_REQUIRE(szKey != nullptr && szOut != nullptr && cbOut != 0, -1);
  QUON_REQUIRE(quon::tmp_component_ok(szKey), -1);

  char path[64];
  if (QLIBCStrSnprintf(path, sizeof path, "/tmp/%s", szKey) < 0) return -1;

  // Only a mirror written by root or by this user is believed.
  quon::UniqueFd fd = quon::tmp_open_trusted(path);
  if (!fd) return -1;
  quon::UniqueFile f(::fdopen(fd.get(), "r"));
  if (!f) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return -1;
  }
  fd.release();

  szOut[0] = '\0';
  int room = cbOut > static_cast<unsigned int>(INT_MAX) ? INT_MAX : static_cast<int>(cbOut);
  if (std::fgets(szOut, room, f.get()) == nullptr) szOut[0] = '\0';
  return 0;
}
