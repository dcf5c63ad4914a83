// Colon escaping of outside text: decoding what was encoded gives the text
// back, and neither direction writes past its buffer.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.c_str();  // the interface takes terminated strings
  // Sizes count characters without the terminating NUL.
  const int cch = static_cast<int>(2 * text.size());
  std::vector<char> enc(cch + 1), dec(cch + 1);
  if (QLIBCStrEncodeColon(text.c_str(), enc.data(), cch) < 0) std::abort();
  if (QLIBCStrDecodeColon(enc.data(), dec.data(), cch) < 0) std::abort();
  if (text != dec.data()) std::abort();
  // Arbitrary text decoded into a buffer of exactly its own size.
  std::vector<char> raw(text.size() + 1);
  QLIBCStrDecodeColon(text.c_str(), raw.data(), static_cast<int>(text.size()));
  return 0;
}
