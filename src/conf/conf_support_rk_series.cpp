/*
 * Compares the factory value of unique, letter case included, at every call.
 */
#include <quoncore/info.h>

#include "conf/detail/info_access.hpp"

extern "C" QUON_API int QLIBCSupportRKSeries(void) {
  return quon::factory_value_is("unique", 256, {"talvenix_purley_rk9100"}) ? 1 : 0;
}
