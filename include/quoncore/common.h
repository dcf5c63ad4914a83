/*
 * libquoncore: shared types, export macro and error codes.
 *
 * Every failure of the library records one of the ERR_* codes below in the
 * calling thread's error state (see <quoncore/error.h>).
 */
#ifndef QUONCORE_COMMON_H
#define QUONCORE_COMMON_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define QUON_EXTERN_C_BEGIN extern "C" {
#define QUON_EXTERN_C_END }
#else
#define QUON_EXTERN_C_BEGIN
#define QUON_EXTERN_C_END
#endif

/* Marks the library's exported interface; everything else is hidden. */
#define QUON_API __attribute__((visibility("default")))

#if defined(__GNUC__)
#define QUON_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))
#else
#define QUON_PRINTF(fmt, first)
#endif

/* Flexible array members are C99; in C++ they are an extension, marked as
 * one so that pedantic C++ builds of callers accept the headers. */
#if defined(__cplusplus) && defined(__GNUC__)
#define QUON_FLEXIBLE __extension__
#else
#define QUON_FLEXIBLE
#endif

/* Error codes: 0, or a multiple of 0x100 below 0x10000. */
#define ERR_NONE               0x0000
#define ERR_BUFFER_TOO_SMALL   0x0100
#define ERR_OUT_OF_MEMORY      0x0200
#define ERR_PERMISSION_DENIED  0x0300
#define ERR_LOCK_FAILED        0x0400
#define ERR_UNLOCK_FAILED      0x0500
#define ERR_NO_SUCH_FILE       0x0700
#define ERR_OPEN_FAILED        0x0900
#define ERR_READ_FAILED        0x0A00
#define ERR_WRITE_FAILED       0x0B00
#define ERR_BAD_PARAMETER      0x0D00
#define ERR_KEY_NOT_FOUND      0x2000
#define ERR_KEY_EXISTS         0x2100
#define ERR_SECTION_NOT_FOUND  0x2200
#define ERR_QUOTA_EXCEEDED     0x2400
#define ERR_SEEK_FAILED        0x2600
#define ERR_STAT_FAILED        0x2700
#define ERR_RENAME_FAILED      0x2800
#define ERR_NO_SPACE           0x2900
#define ERR_SYSTEM             0x2A00
#define ERR_TIMEOUT            0x2E00
#define ERR_FORMAT_FAILED      0x3100
#define ERR_BAD_FORMAT         0x4000
#define ERR_IO                 0x6C00
#define ERR_UNICODE            0x8000
#define ERR_UNKNOWN            0x8100
#define ERR_DB_CLOSE_FAILED    0x8400
#define ERR_FORK_FAILED        0x9700
#define ERR_NOT_DIRECTORY      0xA000
#define ERR_INTERRUPTED        0xA700
#define ERR_DB_OPEN_FAILED     0xB100
#define ERR_DB_GET_FAILED      0xB200
#define ERR_DB_PUT_FAILED      0xB300
#define ERR_DB_DELETE_FAILED   0xB400
#define ERR_DB_SEQ_FAILED      0xB500
#define ERR_DUMP_OVERFLOW      0xBF00
#define ERR_NOT_PERMITTED      0xD900
#define ERR_CLOSE_FAILED       0xE300
#define ERR_SNPRINTF_TRUNCATED 0xFB00

/* Match flag word shared by the line-oriented operations. */
#define LINE_MATCH_ALL       0x1
#define LINE_MATCH_PREFIX    0x2
#define LINE_MATCH_SUFFIX    0x4
#define ENUM_DIR_DIRECTORIES 0x40
#define ENUM_DIR_FILES       0x80
#define LINE_ADD_AFTER       0x200
#define LINE_MATCH_CASELESS  0x400

#endif
