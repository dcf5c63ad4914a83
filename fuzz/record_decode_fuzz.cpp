// Values read from a store are outside input: decoding any record into a
// caller's buffer of any recorded size must stay inside the buffer, fill the
// rest with zeros, and encoding the result must give the record back.
#include <quoncore.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  // The first two bytes choose the caller's buffer: none, or one of a
  // recorded size smaller or larger than the record.
  const size_t given = data[0] == 0 ? 0 : (static_cast<size_t>(data[0]) << 8 | data[1]);
  const uint8_t *rec = data + 2;
  const size_t n = size - 2;
  unsigned char dbt[16];
  if (QLIBCDBTSet(dbt, const_cast<uint8_t *>(rec), n) != 0) std::abort();

  void *buf = given ? std::calloc(given, 1) : nullptr;
  size_t cb = given;
  if (given && !buf) return 0;
  if (QLIBCDBTCopyOut(dbt, &buf, &cb, 1) != 0) {
    // Only an empty record (or an impossible allocation) is refused.
    if (n != 0) std::abort();
    std::free(buf);
    return 0;
  }
  if (cb != n) std::abort();
  const size_t block = given > n ? given : n;
  for (size_t i = n; i < block; ++i)
    if (static_cast<unsigned char *>(buf)[i] != 0) std::abort();

  unsigned char back[1 << 16];
  size_t cbBack = sizeof back;
  unsigned char src[16];
  QLIBCDBTSet(src, buf, n);
  if (n <= sizeof back) {
    void *p = back;
    if (QLIBCDBTEncode(src, &p, &cbBack) != 0 || cbBack != n || std::memcmp(back, rec, n) != 0)
      std::abort();
  }
  std::free(buf);
  return 0;
}
