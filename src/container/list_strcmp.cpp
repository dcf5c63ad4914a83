/*
 * Comparator for qsort, which passes pointers to slots, hence the extra dereference.
 */
#include <quoncore/container.h>

#include <cstring>

extern "C" QUON_API int QLIBCSzListStrcmp(const void *a, const void *b) {
  return std::strcmp(*static_cast<char *const *>(a), *static_cast<char *const *>(b));
}
