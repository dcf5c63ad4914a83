// Base64 text from outside: the decoder never writes past the capacity it is
// given, reports what it wrote, accepts only whole groups, and what it
// accepts re-encodes to text that decodes to the same bytes.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the capacity: exact, or short to reach the
  // out-of-room stops.
  const size_t full = (size - 1) / 4 * 3 + 3;
  const size_t cap = data[0] & 0x80 ? full : full * (data[0] & 0x7F) / 127;
  const char *text = reinterpret_cast<const char *>(data + 1);
  const size_t len = size - 1;

  constexpr unsigned char kGuard = 0xA5;
  std::vector<unsigned char> out(cap + 8, kGuard);
  size_t n = cap;
  const int whole = QLIBCBase64Decode(text, len, out.data(), &n);
  if (n > cap) std::abort();
  for (size_t i = cap; i < out.size(); ++i)
    if (out[i] != kGuard) std::abort();
  if (whole != 0 && whole != 1) std::abort();
  if (whole && (len % 4 != 0 || n > len / 4 * 3)) std::abort();

  if (whole) {
    std::vector<char> again(len + 1);
    if (QLIBCBase64SzEncodeFull(out.data(), static_cast<int>(n), again.data(),
                                static_cast<int>(again.size()), 0) != 1)
      std::abort();
    if (std::strlen(again.data()) != len) std::abort();
    std::vector<unsigned char> back(n + 1);
    size_t m = n;
    if (QLIBCBase64Decode(again.data(), len, back.data(), &m) != 1 || m != n ||
        std::memcmp(back.data(), out.data(), n) != 0)
      std::abort();
  }
  return 0;
}
