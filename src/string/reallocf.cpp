#include <quoncore/str.h>

#include <cstdlib>

extern "C" QUON_API void *reallocf(void *p, size_t cb) {
  if (cb == 0) {
    std::free(p);
    return nullptr;
  }
  void *q = std::realloc(p, cb);
  // Never leak the old block when the new one cannot be had.
  if (q == nullptr) std::free(p);
  return q;
}
