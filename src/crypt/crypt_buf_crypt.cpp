#include <quoncore/crypt.h>

#include <cstring>
#include <syslog.h>

#include "internal/error.hpp"
#include "crypt/detail/sealing_rotor.hpp"

QUON_UNIT("crypt_buf_crypt");

// These messages name the operation after the unit, without the usual
// "unit:line " prefix.
#define CRYPT_LOG(text) syslog(LOG_ERR, "%s %s(%d): " text, kQuonUnit, "QLIBCCryptBufCrypt", __LINE__)

extern "C" QUON_API int QLIBCCryptBufCrypt(const void *pIn, size_t cbIn, void *pOut, size_t *pcbOut) {
  if (pIn == nullptr || pOut == nullptr || pcbOut == nullptr) {
    CRYPT_LOG("wrong parameters");
    return -1;
  }
  const size_t cap = *pcbOut;
  if (cap < cbIn) {
    CRYPT_LOG("iLen is not enough!!");
    return -1;
  }
  const auto *in = static_cast<const unsigned char *>(pIn);
  auto *out = static_cast<unsigned char *>(pOut);
  {
    quon::sealing::Guard guard;
    if (!quon::sealing::setup_locked()) {
      CRYPT_LOG("no key material from crypt(3)");
      return -1;
    }
    // Transform first, then clear the rest: the output may be the input.
    quon::rotor::transform(quon::sealing::tables(), in, cbIn, out);
  }
  std::memset(out + cbIn, 0, cap - cbIn);
  *pcbOut = cbIn;
  return 0;
}

// One entry, three names: the transformation is its own inverse.
extern "C" QUON_API int QLIBCCryptBufEncrypt(const void *pIn, size_t cbIn, void *pOut, size_t *pcbOut)
    __attribute__((alias("QLIBCCryptBufCrypt")));
extern "C" QUON_API int QLIBCCryptBufDecrypt(const void *pIn, size_t cbIn, void *pOut, size_t *pcbOut)
    __attribute__((alias("QLIBCCryptBufCrypt")));
