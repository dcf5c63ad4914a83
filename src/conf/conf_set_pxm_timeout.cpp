#include <quoncore/info.h>
#include <quoncore/str.h>

#include "internal/error.hpp"

QUON_UNIT("conf_set_pxm_timeout");

extern "C" QUON_API int QLIBCConfSetPXMTimeout(int nTimeout) {
  // Readers take a value below 1 for "unset"; storing one would be lost.
  QUON_REQUIRE(nTimeout >= 1, -1);
  char text[1024];
  if (QLIBCStrSnprintf(text, sizeof text, "%d", nTimeout) < 0) return -1;
  return QLIBCINFOSetKeyValue("pxmtimeout", text) < 0 ? -1 : 0;
}
