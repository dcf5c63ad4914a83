/*
 * Turns Base64 text back into plain text: the text is decoded into a scratch buffer, and the
 * self-inverse transformation then writes the result to the caller's buffer. The size checks come
 * first, so a rejected length leaves szPlain untouched.
 */
#include <quoncore/crypt.h>
#include <quoncore/str.h>

#include <cstdlib>
#include <cstring>

#include "internal/error.hpp"
#include "internal/raii.hpp"

QUON_UNIT("crypt_sz_decrypt");

extern "C" QUON_API char *QLIBCCryptSzDecrypt(const char *szEncrypted, char *szPlain, size_t cbPlain) {
  QUON_CHECK_ARG(((void *)0) != szPlain, nullptr);
  QUON_CHECK_ARG(NULL != szEncrypted, nullptr);
  const size_t m = std::strlen(szEncrypted);
  if (m % 4 != 0) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return nullptr;
  }
  // This bound ignores padding: 8 characters demand 7 bytes, 6 plus the terminator, even if
  // padding makes the text shorter.
  if ((m / 4) * 3 + 1 > cbPlain) {
    QUON_SET_ERR(ERR_BUFFER_TOO_SMALL);
    return nullptr;
  }
  quon::MallocPtr<unsigned char> work(static_cast<unsigned char *>(std::calloc(m + 1, 1)));
  if (!work) {
    QUON_SET_ERR(ERR_OUT_OF_MEMORY);
    return nullptr;
  }
  size_t decoded = m + 1;
  if (!QLIBCBase64Decode(szEncrypted, m, work.get(), &decoded)) {
    QUON_SET_ERR(ERR_BAD_FORMAT);
    return nullptr;
  }
  // The transformation zero-fills the whole output first, which terminates
  // the plain text: cbPlain exceeds the decoded length.
  size_t cap = cbPlain;
  if (QLIBCCryptBufCrypt(work.get(), decoded, szPlain, &cap) != 0) {
    QUON_SET_ERR(ERR_SYSTEM);
    return nullptr;
  }
  return szPlain;
}
