/*
 * Rotor cipher, string sealing and the banner.
 */
#ifndef QUONCORE_CRYPT_H
#define QUONCORE_CRYPT_H

#include <quoncore/common.h>

QUON_EXTERN_C_BEGIN

/* ---- rotor cipher and sealing ---- */

/* A fixed-key rotor machine for storing short strings in a form that is not
 * readable at a glance (obscuring, not protection). Every build with the same
 * key settings seals alike. */

/* Rebuilds the rotor tables; every transformation does so itself. */
QUON_API void QUONICryptInit(void);

/* Transforms cbIn bytes of pIn into pOut of *pcbOut bytes (its own inverse;
 * pOut may be pIn). The bytes after the result are zeroed; *pcbOut becomes
 * cbIn. 0, or -1 with a log line (NULL pointer, capacity below cbIn); records
 * nothing in the error state. */
QUON_API int QLIBCCryptBufCrypt(const void *pIn, size_t cbIn, void *pOut, size_t *pcbOut);
/* The same operation as QLIBCCryptBufCrypt, under the names of its two uses. */
QUON_API int QLIBCCryptBufEncrypt(const void *pIn, size_t cbIn, void *pOut, size_t *pcbOut);
QUON_API int QLIBCCryptBufDecrypt(const void *pIn, size_t cbIn, void *pOut, size_t *pcbOut);

/* Seals the text szPlain into Base64 text in szEncrypted of cbEncrypted
 * bytes, which needs 4 * ceil(strlen / 3) + 1. szEncrypted, or NULL
 * (ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL, ERR_OUT_OF_MEMORY). */
QUON_API char *QLIBCCryptSzEncrypt(const char *szPlain, char *szEncrypted, size_t cbEncrypted);

/* Opens sealed text into szPlain of cbPlain bytes, which needs
 * 3 * strlen / 4 + 1; the result is terminated. szPlain, or NULL
 * (ERR_BAD_PARAMETER, ERR_BAD_FORMAT: length not a multiple of 4 or not
 * Base64, ERR_BUFFER_TOO_SMALL, ERR_OUT_OF_MEMORY). */
QUON_API char *QLIBCCryptSzDecrypt(const char *szEncrypted, char *szPlain, size_t cbPlain);

/* The rotor's tables, published by the library as data objects t1, t2, t3,
 * deck and buf. Their names are short and common, so they are declared only
 * for callers that ask with QUON_WANT_ROTOR_TABLES.
 *
 * The library never reads or writes these objects: it works on tables of
 * its own. The published ones hold, from the moment the library is loaded,
 * exactly what every set-up builds (the key inputs are fixed at build time,
 * so the content never changes). A program that declares them therefore
 * reads the real tables before and after any sealing, even through the copy
 * its executable may get at load; one that writes them changes nothing in
 * the library; and a program's own unrelated global named buf or deck is
 * neither read nor written by the library (it takes the name's place for
 * that program, and sealing stays as it is). */
#ifdef QUON_WANT_ROTOR_TABLES
QUON_API extern unsigned char t1[256];
QUON_API extern unsigned char t2[256];
QUON_API extern unsigned char t3[256];
QUON_API extern unsigned char deck[256];
QUON_API extern char buf[13];
#endif

/* ---- banner ---- */

/* Prints the library's one-line banner, ending in its build date, to
 * standard output. */
QUON_API void QLIBCCopyright(void);

QUON_EXTERN_C_END

#endif
