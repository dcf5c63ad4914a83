/*
 * Only the low six bits count: 64 gives 'A', -1 gives '/'.
 */
#include <quoncore/str.h>

#include "string/detail/base64.hpp"

extern "C" QUON_API char QLIBCBase64Table(int nValue) {
  return quon::base64::kAlphabet[static_cast<unsigned>(nValue) & 63u];
}
