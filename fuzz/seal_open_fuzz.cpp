// Sealed text from outside: opening never writes past the buffer, always
// terminates what it opens, refuses short buffers and odd lengths with the
// right codes; and any text seals and opens back to itself.
#include <quoncore.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
  const size_t need = text.size() / 4 * 3 + 1;

  constexpr char kGuard = '\x5a';
  std::vector<char> plain(need + 8, kGuard);
  const char *r = QLIBCCryptSzDecrypt(text.c_str(), plain.data(), need);
  for (size_t i = need; i < plain.size(); ++i)
    if (plain[i] != kGuard) std::abort();
  if (r != nullptr && (r != plain.data() || std::memchr(plain.data(), 0, need) == nullptr)) std::abort();
  if (r == nullptr && QLIBCErrGet() != ERR_BAD_FORMAT) std::abort();
  if (text.size() % 4 != 0 && r != nullptr) std::abort();
  if (text.size() % 4 == 0 && !text.empty()) {
    if (QLIBCCryptSzDecrypt(text.c_str(), plain.data(), need - 1) != nullptr ||
        QLIBCErrGet() != ERR_BUFFER_TOO_SMALL)
      std::abort();
  }

  // The input as plain text: sealed, it opens to itself.
  std::vector<char> sealed(4 * ((text.size() + 2) / 3) + 1);
  if (QLIBCCryptSzEncrypt(text.c_str(), sealed.data(), sealed.size()) == nullptr) std::abort();
  std::vector<char> opened(text.size() + 3);
  if (QLIBCCryptSzDecrypt(sealed.data(), opened.data(), opened.size()) == nullptr) std::abort();
  if (text != opened.data()) std::abort();
  return 0;
}
