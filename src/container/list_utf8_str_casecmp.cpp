/*
 * Passes the strings behind two element pointers, qsort style, to the shared comparison with its
 * flag true.
 */
#include <quoncore/container.h>

#include "container/detail/szlist.hpp"

extern "C" QUON_API int QLIBCSzListUTF8StrCasecmp(const void *a, const void *b) {
  return quon::szlist::compare(true, *static_cast<char *const *>(a),
                               *static_cast<char *const *>(b));
}
