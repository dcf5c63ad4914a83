/*
 * Looks up a code's symbolic name; unknown codes give null.
 */
#include <quoncore/ext.h>

#include "core/detail/error_table.hpp"

extern "C" QUON_API const char *QUONErrName(int code) {
  const quon::ErrEntry *e = quon::err_entry(code);
  return e != nullptr ? e->name : nullptr;
}
