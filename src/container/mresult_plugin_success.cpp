/*
 * Only the value 1 in fPluginErr counts as a plugin failure.
 */
#include <quoncore/container.h>

#include "internal/error.hpp"

QUON_UNIT("mresult_plugin_success");

extern "C" QUON_API int QLIBCMResultPluginSuccess(const MResult *pMResult) {
  QUON_CHECK_ARG(((void *)0) != pMResult, 0);
  return pMResult->fPluginErr != 1 ? 1 : 0;
}
