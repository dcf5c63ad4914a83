/*
 * Turns plain text into Base64 text: the bytes are transformed into a scratch buffer, then encoded
 * into the caller's buffer. The scratch step is needed because transformed bytes may include zeros
 * and cannot be handled as a string.
 */
#include <quoncore/crypt.h>
#include <quoncore/str.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("crypt_sz_encrypt");

extern "C" QUON_API char *QLIBCCryptSzEncrypt(const char *szPlain, char *szEncrypted,
                                              size_t cbEncrypted) {
  QUON_CHECK_ARG(((void *)0) != szPlain, nullptr);
  QUON_CHECK_ARG(NULL != szEncrypted, nullptr);
  const size_t n = std::strlen(szPlain);
  // Each started group of 3 bytes takes 4 characters, plus the terminator: 4 bytes give (1 + 1) *
  // 4 + 1 = 9.
  const size_t need = (n / 3 + (n % 3 != 0)) * 4 + 1;
  if (need > cbEncrypted) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return nullptr;
  }
  // The encoder counts in 32-bit sizes.
  if (need > static_cast<size_t>(INT_MAX)) {
    QUON_SET_ERR(ERR_BAD_PARAMETER);
    return nullptr;
  }
  // The extra byte keeps the request above zero for an empty text, where calloc could otherwise
  // return null without being out of memory.
  quon::MallocPtr<unsigned char> work(static_cast<unsigned char *>(std::calloc(n + 1, 1)));
  if (!work) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  size_t cap = n + 1;
  if (QLIBCCryptBufCrypt(szPlain, n, work.get(), &cap) != 0) {
    QUON_SET_ERR(ERR_SYSTEM);  // the transformation itself records nothing
    return nullptr;
  }
  // Every transformed byte is encoded, zeros produced by the rotor included.
  const int cbOut = cbEncrypted > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(cbEncrypted);
  QLIBCBase64SzEncodeFull(work.get(), static_cast<int>(n), szEncrypted, cbOut, 0);
  return szEncrypted;
}
