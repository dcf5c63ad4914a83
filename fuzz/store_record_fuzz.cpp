// Record values as they come out of a store file: decoding any bytes gives
// a value of the same length that encodes back to exactly those bytes, into
// a fresh buffer or a caller's buffer of any size.
#include <quoncore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "internal/db185.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  DBT record{const_cast<uint8_t *>(data), size};

  void *plain = nullptr;
  size_t cbPlain = 0;
  if (QLIBCDBTCopyOut(&record, &plain, &cbPlain, 1) != 0) return 0;  // only out of memory
  if (cbPlain != size) std::abort();

  DBT decoded{plain, cbPlain};
  void *again = std::malloc(size + 7);
  size_t cbAgain = size + 7;
  if (QLIBCDBTEncode(&decoded, &again, &cbAgain) != 0 || cbAgain != size ||
      std::memcmp(again, data, size) != 0)
    std::abort();

  // A caller's buffer smaller than the record grows; a larger one is reused.
  void *small = std::malloc(1);
  size_t cbSmall = 1;
  if (QLIBCDBTCopyOut(&record, &small, &cbSmall, 1) != 0 || cbSmall != size ||
      std::memcmp(small, plain, size) != 0)
    std::abort();
  // Encoding into a buffer too small for the record fails and writes
  // nothing (a one-byte buffer: any write past it is caught).
  if (size > 1) {
    unsigned char one = 0xA5;
    void *shortBuf = &one;
    size_t cbShort = 1;
    if (QLIBCDBTEncode(&decoded, &shortBuf, &cbShort) != -1 || one != 0xA5) std::abort();
  }
  std::free(plain);
  std::free(again);
  std::free(small);
  return 0;
}
