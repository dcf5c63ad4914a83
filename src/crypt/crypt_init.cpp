/*
 * Runs the sealing set-up under its lock; a failure is only logged, as nothing is returned.
 */
#include <quoncore/crypt.h>

#include <syslog.h>

#include "internal/error.hpp"
#include "crypt/detail/sealing_rotor.hpp"

QUON_UNIT("crypt_init");

extern "C" QUON_API void QUONICryptInit(void) {
  quon::sealing::Guard guard;
  if (!quon::sealing::setup_locked()) QUON_LOG(LOG_ERR, "crypt(3) gave no DES key material");
}
