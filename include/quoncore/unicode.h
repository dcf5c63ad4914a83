/*
 * Unicode conversion and comparison, code pages.
 *
 * All text is NUL-terminated UTF-8 unless a declaration says otherwise. ICU
 * does the Unicode work; UChar strings are ICU's 16-bit units in host byte
 * order, ended by a zero unit.
 *
 * Code-page identifiers 0-41: 0 UTF-8, 1 UTF-16, 2-21 Windows-family code
 * pages, 22-41 the Macintosh code page that goes with id n-20.
 *
 * The copy-if-fits rule of the functions ending in (szOut, cbOut): cbOut < 0,
 * or cbOut > 0 with szOut NULL, is ERR_BAD_PARAMETER (-1). The result length
 * L in bytes (without the NUL) is returned; cbOut == 0 only measures; when
 * L < cbOut the result is copied with its NUL, otherwise szOut becomes the
 * empty string (a result is never truncated). On failure szOut is untouched.
 */
#ifndef QUONCORE_UNICODE_H
#define QUONCORE_UNICODE_H

#include <quoncore/common.h>
#include <unicode/umachine.h>

QUON_EXTERN_C_BEGIN

/* ---- Unicode conversion and comparison ---- */

typedef struct UCollator UCollator;
typedef struct UConverter UConverter;

/* Number of code-page identifiers (0 .. QUON_CODEPAGE_COUNT-1). */
#define QUON_CODEPAGE_COUNT 42

/* The process's root collator: NULL until the first comparison. */
QUON_API extern UCollator *pucollSysCollator;

/* Opens the root collator once per process. The collator, or NULL
 * (ERR_OPEN_FAILED). */
QUON_API UCollator *QLIBCUnicodeIOpenCollator(void);

/* The cached converter of a code-page id, opened at its first use. NULL:
 * ERR_BAD_PARAMETER (id above 41), ERR_OPEN_FAILED. A converter carries
 * state: callers that use it directly serve one conversion at a time. */
QUON_API UConverter *QLIBCUnicodeIOpenConvertor(unsigned int uCodePage);

/* Closes the collator; the next comparison opens a new one. Must not run
 * while another thread compares. Returns 1, records nothing. */
QUON_API int QLIBCUnicodeReInitLocale(void);

/* Text in code page uCodePage to UTF-8, copy-if-fits. L or -1
 * (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_OUT_OF_MEMORY, ERR_UNICODE). */
QUON_API int QLIBCUnicodeStrCPToUTF8(unsigned int uCodePage, const char *szIn, char *szOut, int cbOut);

/* UTF-16 bytes that begin with a byte-order mark (FE FF or FF FE) and end
 * with a zero unit, to UTF-8, copy-if-fits. L or -1 (as above; a source
 * without a byte-order mark: ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCUnicodeStrUTF16ToUTF8(const char *szIn, char *szOut, int cbOut);

/* UTF-8 to code page uCodePage, copy-if-fits. L (bytes) or -1 (as above). */
QUON_API int QLIBCUnicodeStrUTF8ToCP(unsigned int uCodePage, const char *szIn, char *szOut, int cbOut);

/* Root-locale full upper-casing of pusIn into the caller's heap buffer
 * *ppusOut of cchOut units; a result that does not fit makes the buffer
 * grow (realloc) and the new pointer is stored in *ppusOut. Length in
 * units, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY with *ppusOut still
 * the old buffer, ERR_UNICODE). */
QUON_API int QLIBCUnicodeIUTF16StrUpper(const UChar *pusIn, UChar **ppusOut, int cchOut);

/* Root-locale full upper-casing of UTF-8 (ß becomes SS), copy-if-fits.
 * L or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_UNICODE). */
QUON_API int QLIBCUnicodeUTF8StrUpper(const char *szIn, char *szOut, int cbOut);

/* Root-collation order of two UTF-8 strings: -1, 0, 1; -2 on failure
 * (ERR_BAD_PARAMETER, ERR_OPEN_FAILED, ERR_OUT_OF_MEMORY, ERR_UNICODE). */
QUON_API int QLIBCUnicodeUTF8StrCmp(const char *szLeft, const char *szRight);

/* As QLIBCUnicodeUTF8StrCmp on the full upper-case forms. */
QUON_API int QLIBCUnicodeUTF8StrCaseCmp(const char *szLeft, const char *szRight);

/* Number of code points of a UTF-8 string, or -1 (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY, ERR_UNICODE for ill-formed text). */
QUON_API int QLIBCUnicodeUTF8StrCountChar(const char *szIn);

/* NFC of szIn into szOut of cbOut bytes (the last byte is never written, so
 * the result is always terminated). 0, or -1: ERR_BAD_PARAMETER (NULL
 * arguments, cbOut <= 0, ill-formed UTF-8), ERR_BUFFER_TOO_SMALL,
 * ERR_OUT_OF_MEMORY, ERR_SYSTEM, ERR_UNICODE. After a too small szOut it may
 * hold part of the result. */
QUON_API int QLIBCUnicodeUTF8StrNormalize(const char *szIn, char *szOut, int cbOut);

/* The address n characters further in szIn, or of its NUL when it is
 * shorter; an ill-formed sequence counts as its longest valid beginning (at
 * least one byte). NULL: ERR_BAD_PARAMETER (NULL string, n < 1). */
QUON_API char *QLIBCUnicodeUTF8ForwardNChar(const char *szIn, int n);

/* 1 if every lead byte of sz is followed by the continuation bytes its bit
 * pattern asks for (up to six-byte forms; overlong forms and surrogates
 * pass), else 0. NULL gives 1. Records nothing. */
QUON_API int QLIBCUnicodeIsUTF8(const char *sz);

/* Punycode of pusIn into pusOut of cchOut units, which must leave room for
 * the zero unit. Length in units, or -1 (ERR_BAD_PARAMETER,
 * ERR_BUFFER_TOO_SMALL, ERR_SYSTEM, ERR_UNICODE). */
QUON_API int QLIBCUnicodeStrUTF16ToPunycode(const UChar *pusIn, UChar *pusOut, int cchOut);

/* ---- code pages ---- */

/* Code-page setting types: which setting is read and which of a value
 * name's identifiers is returned. */
#define CODEPAGE_TYPE_SYSTEM         1 /* "codepage", its Windows-family page */
#define CODEPAGE_TYPE_SYSTEM_LEGACY  2 /* "codepage", the older page of its script */
#define CODEPAGE_TYPE_SYSTEM_MAC     3 /* "codepage", the Macintosh counterpart */
#define CODEPAGE_TYPE_MEDIA_SERVICE  4 /* "codepage_mediaservice", its Windows-family page */

/* The code-page identifier of a setting's value name ("utf8", "utf16",
 * "enu", "jpn", ...; letter case ignored) for a type of 1 to 4. For "utf8"
 * and "utf16" every type gives 0 and 1. -1 for an unknown name (nothing
 * recorded); -1 with ERR_BAD_PARAMETER for a NULL name or, for a known
 * name, a bad type. */
QUON_API int QLIBCCodepageValueParse(int type, const char *szName);

/* Reads the setting of type (4: "codepage_mediaservice", else "codepage")
 * from /etc/quoninfo.conf and stores its identifier in *puCodePage. 0, or
 * -1 (ERR_BAD_PARAMETER, the look-up's code; an unknown or overlong value
 * name fails without a code of its own). */
QUON_API int QLIBCCodePageGet(int type, unsigned int *puCodePage);

/* Stores szName, as spelled, as the setting of type 1 ("codepage") or 4
 * ("codepage_mediaservice") through QLIBCINFOSetKeyValue. 0, or -1 with
 * ERR_BAD_PARAMETER (NULL or unlisted name, a type other than 1 or 4) or
 * the code of QLIBCINFOSetKeyValue. Nothing is written on failure. */
QUON_API int QLIBCCodePageSet(int type, const char *szName);

QUON_EXTERN_C_END

#endif
