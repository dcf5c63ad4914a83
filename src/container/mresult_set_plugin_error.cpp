/*
 * Raises the record's plugin error flag, which QLIBCMResultInit sets back to 0.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("mresult_set_plugin_error");

extern "C" QUON_API int QLIBCMResultSetPluginError(MResult *pMResult) {
  QUON_CHECK_ARG(((void *)0) != pMResult, -1);
  pMResult->fPluginErr = 1;
  return 0;
}
