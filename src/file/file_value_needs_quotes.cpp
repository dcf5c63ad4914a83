#include <quoncore/ext.h>

#include "internal/kv_syntax.hpp"

extern "C" QUON_API int QUONFileValueNeedsQuotes(const char *szValue) {
  return szValue != nullptr && quon::kv::value_needs_quotes(szValue) ? 1 : 0;
}
