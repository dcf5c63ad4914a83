#include <quoncore/ext.h>

#include <iterator>

#include "unicode/detail/codepage_value_names.hpp"

extern "C" QUON_API const char *QUONCodePageValueName(int nIndex) {
  constexpr int count = static_cast<int>(std::size(quon::unicode::kValueNames));
  return nIndex >= 0 && nIndex < count ? quon::unicode::kValueNames[nIndex].name : nullptr;
}
