/*
 * Strings: token cursor, trimming, colon escaping, case folding, bounded and
 * growing formatting, joining and replacing. Byte strings, no encoding
 * awareness.
 */
#ifndef QUONCORE_STR_H
#define QUONCORE_STR_H

#include <quoncore/common.h>
#include <quoncore/container.h>
#include <stdarg.h>
#include <stdint.h>

QUON_EXTERN_C_BEGIN

/* Next non-empty token of *ppszCursor cut at any byte of szDelim (strsep
 * style: the delimiter is overwritten by NUL and the cursor advanced; NULL
 * cursor when used up). NULL when none is left or an argument is NULL.
 * Records nothing. */
QUON_API char *QLIBCStrTokIndex(char **ppszCursor, const char *szDelim);

/* Trims space, tab, CR and LF at both ends, then one pair of enclosing double
 * quotes. szOut NULL or == szStr: in place. Length of the result, or -1
 * (ERR_BAD_PARAMETER: NULL string, szOut inside the string). */
QUON_API int QLIBCStrTrimSpace(char *szStr, char *szOut);

/* Trims the bytes of szSet (NULL: " \t\n\r") at both ends; no quote removal.
 * Same destination rules and results as QLIBCStrTrimSpace. */
QUON_API int QLIBCStrTrim(char *szStr, char *szOut, const char *szSet);

/* Lower-cases byte by byte under the current locale into szOut of cbOut bytes
 * (NULL: in place, cbOut ignored). The second argument is ignored.
 * szOut or szSrc; NULL with ERR_BAD_PARAMETER or ERR_BUFFER_TOO_SMALL. */
QUON_API char *QLIBCStrCaseLower(char *szSrc, void *pReserved, char *szOut, int cbOut);

/* Escapes ':' as ";," and ';' as ";;". cchOut is the most characters szOut
 * may hold, not counting the NUL (szOut needs cchOut+1 bytes). Length, or -1
 * (ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL). */
QUON_API int QLIBCStrEncodeColon(const char *szSrc, char *szOut, int cchOut);

/* Reverses QLIBCStrEncodeColon; an unknown escape ends the text. Length, or
 * -1 (ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL when strlen(szSrc) > cchOut). */
QUON_API int QLIBCStrDecodeColon(const char *szSrc, char *szOut, int cchOut);

/* vsnprintf that treats truncation as failure. Length, or -1
 * (ERR_BAD_PARAMETER, ERR_UNKNOWN, ERR_SNPRINTF_TRUNCATED: szBuf then holds
 * the truncated, terminated text). */
QUON_API int QLIBCStrSnprintf(char *szBuf, size_t cbBuf, const char *szFormat, ...)
    QUON_PRINTF(3, 4);

/* New heap string of the formatted text (release with QLIBCStrPut), or NULL
 * (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY, ERR_FORMAT_FAILED). */
QUON_API char *QLIBCStrGet(const char *szFormat, ...) QUON_PRINTF(1, 2);

/* Formats into szBuf (heap, may move; NULL: a new buffer), storing the final
 * size through pcbAlloc and the text length through pllLen (may be NULL).
 * NULL on failure: after a format or memory failure the buffer has been
 * released; after a parameter failure it is left to the caller. */
QUON_API char *QLIBCStrGetEx(char *szBuf, size_t *pcbAlloc, int64_t *pllLen,
                             const char *szFormat, ...) QUON_PRINTF(4, 5);

/* Releases a string from QLIBCStrGet/QLIBCStrGetEx; NULL is ignored. */
QUON_API void QLIBCStrPut(char *sz);

/* Appends szText to the heap buffer *pszBuf of *pcbAlloc bytes, growing it.
 * 0, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY: the buffer is kept). */
QUON_API int QLIBCStrCat(char **pszBuf, int *pcbAlloc, const char *szText);

/* Joins the non-NULL entries of rgsz[0..cItems) with szSep into *pszBuf of
 * *pcbAlloc bytes (allocated or grown as needed). 0, or -1
 * (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCStrJoin(char *const *rgsz, int cItems, const char *szSep,
                          char **pszBuf, int *pcbAlloc);

/* Replaces the first szNeedle in szText by szWith, into szOut (NULL: in
 * szText's own buffer) of cbOut bytes. 1 replaced, 0 absent, -1
 * (ERR_BAD_PARAMETER, ERR_BUFFER_TOO_SMALL: checked before the search). */
QUON_API int QLIBCStrReplace(char *szText, const char *szNeedle, const char *szWith,
                             char *szOut, int cbOut);

/* QLIBCStrReplace with the empty replacement. */
QUON_API int QLIBCStrDelete(char *szText, const char *szNeedle, char *szOut, int cbOut);

/* Ensures the heap block *ppData of *pcbAlloc bytes holds cbNeed bytes
 * (allocated zero-filled when NULL). 0, or -1 (ERR_BAD_PARAMETER,
 * ERR_OUT_OF_MEMORY: a failed growth has released the block, NULL stored). */
QUON_API int QLIBCCheckAndRealloc(void **ppData, size_t *pcbAlloc, size_t cbNeed);

/* realloc that frees the old block when it returns NULL (and for size 0). */
QUON_API void *reallocf(void *p, size_t cb);

/* ---- Base64 ---- */

/* Standard alphabet, "=" padding, never a line break. None of these records
 * an error or logs. */

/* The alphabet character for nValue & 63. */
QUON_API char QLIBCBase64Table(int nValue);

/* Encodes cbIn bytes of pIn into szOut of cbOut bytes, which is zero-filled
 * first. Whole groups of four characters are written only while one byte
 * stays free after them, so the text is always terminated; what does not fit
 * is cut off at a group boundary. fStopAtNul: stop at a group whose first
 * byte is 0. 1 after encoding (also when cut short), 0 for a NULL pointer. */
QUON_API int QLIBCBase64SzEncodeFull(const void *pIn, int cbIn, char *szOut, int cbOut,
                                     int fStopAtNul);

/* QLIBCBase64SzEncodeFull into one static 3072-byte buffer of the library
 * (at most 3068 characters: longer inputs are cut off silently). Returns that
 * buffer, valid until the next call of any of these three from any thread;
 * NULL for a NULL input. */
QUON_API char *QLIBCBase64SzEncodeBuf(const void *pIn, int cbIn, int fStopAtNul);
/* QLIBCBase64SzEncodeBuf encoding every byte. */
QUON_API char *QLIBCBase64SzEncodeBuffer(const void *pIn, int cbIn);
/* QLIBCBase64SzEncodeBuf stopping at a group that begins with a zero byte. */
QUON_API char *QLIBCBase64SzEncodeOneLine(const void *pIn, int cbIn);

/* Decodes cchIn characters of szIn into pOut of *pcbOut bytes; *pcbOut is
 * replaced by the number of bytes written (not terminated). 1 when the whole
 * input was valid Base64 (length a multiple of 4, pads only at the end) and
 * fitted; 0 otherwise, the bytes before the stop kept and counted. Any other
 * character, line breaks included, stops decoding. 0 for a NULL pointer,
 * *pcbOut then unchanged. */
QUON_API int QLIBCBase64Decode(const char *szIn, size_t cchIn, void *pOut, size_t *pcbOut);

/* ---- splitting strings into lists ---- */

/* The splitters work on a private copy (szStr is never changed) and push
 * each field onto *ppList (which may move); after a failed push the fields
 * pushed so far stay and the list's error stands. */

/* Pushes the non-empty tokens of szStr cut at any byte of szDelim. Their
 * count, or -1 (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCStrTok(const char *szStr, const char *szDelim, SzList **ppList);

/* Pushes every field of szStr cut at any byte of szDelim, empty ones
 * included (n delimiters give n+1 fields, "" gives one). Their count, or -1
 * (ERR_BAD_PARAMETER, ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCStrSep(const char *szStr, const char *szDelim, SzList **ppList);

/* Splits "key=value" at the first '=', trims both halves (spaces, tabs, line
 * ends, one pair of enclosing quotes) and pushes the key, then the value
 * (possibly empty). 0, or -1 (ERR_BAD_PARAMETER: no '=' or an empty key,
 * nothing pushed; ERR_OUT_OF_MEMORY). */
QUON_API int QLIBCStrSepPair(const char *szStr, SzList **ppList);

QUON_EXTERN_C_END

#endif
