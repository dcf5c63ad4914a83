#include <quoncore/ext.h>

#include "unicode/detail/convertor_cache.hpp"

extern "C" QUON_API const char *QUONCodePageCharset(int nId) {
  return nId < 0 ? nullptr : quon::uni::charset_name(static_cast<unsigned>(nId));
}
