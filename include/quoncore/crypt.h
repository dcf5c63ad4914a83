/*
 * Rotor cipher, string sealing and the banner.
 */
#ifndef QUONCORE_CRYPT_H
#define QUONCORE_CRYPT_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- rotor cipher and sealing ---- */

/* ---- banner ---- */

QUON_EXTERN_C_END

#endif
